// Menus, icons and cursors loaded from the compiled resources: LoadMenuA,
// GetSubMenu, LoadImageA, LoadIconA, LoadCursorA, DestroyIcon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <fstream>
#include <string>
#include <vector>

#include "res/resource.h"
#include "support/case_name.h"
#include "user/icon_handle.h"
#include "user/menu_handle.h"
#include "win32.h"

namespace {

using layer::IconFromHandle;
using layer::IconObject;
using layer::MenuFromHandle;

// Each successful call gives a handle of its own, which the caller passes to DestroyIcon. Unknown
// ids give null, and the size is that of a tray icon unless a test asks for another.
HICON LoadFace(int id, int size = 16) {
  return static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The first two fields of statm are the total and the resident size, both in pages. With pages of
// 4096 bytes, 1000 resident pages give 4096000.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// ---- Menus

TEST(ResourceMenus, TrayMenuLoadsWithItsPopup) {
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU));
  ASSERT_NE(menu, nullptr);
  const layer::MenuObject* top = MenuFromHandle(menu);
  ASSERT_NE(top, nullptr);
  // The loaded menu is only a holder with a single entry; the items a user sees are in that
  // entry's pop-up.
  ASSERT_EQ(top->items.size(), 1u);
  EXPECT_EQ(top->items[0].text, "&Settings");

  HMENU popup = GetSubMenu(menu, 0);
  const layer::MenuObject* items = MenuFromHandle(popup);
  ASSERT_NE(items, nullptr);
  // Separators count as items. This has to stop the test when it fails, because the loop below
  // indexes nine entries.
  ASSERT_EQ(items->items.size(), 9u);
  // A null text stands for a separator, whose id is then not compared.
  struct Expected {
    const char* text;
    int id;
  };
  const Expected expected[] = {{"New &Mail", 0},
                               {"Check &Now", IDM_CHECK_NOW},
                               {"&Run Program", IDM_RUN_PROGRAM},
                               {nullptr, 0},
                               {"&Settings", IDM_SETTINGS},
                               {"&About", IDM_ABOUT},
                               {nullptr, 0},
                               {"&Close Menu", IDM_CLOSE_MENU},
                               {"&Exit", IDM_EXIT}};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const layer::MenuEntry& item = items->items[i];
    // Checked for each position, so a pop-up on any other item fails as well as one missing from
    // New Mail.
    EXPECT_EQ(item.popup != nullptr, i == NEW_MAIL_MENU_POSITION);
    EXPECT_FALSE(item.grayed);
    if (!expected[i].text) {
      EXPECT_TRUE(item.separator);
      EXPECT_EQ(item.text, "");
    } else {
      EXPECT_FALSE(item.separator);
      EXPECT_EQ(item.text, expected[i].text);
      EXPECT_EQ(item.id, static_cast<unsigned>(expected[i].id));
    }
  }
  const layer::MenuObject* newMail = items->items[NEW_MAIL_MENU_POSITION].popup;
  ASSERT_EQ(newMail->items.size(), 1u) << "a stand-in until the menu opens";
  EXPECT_EQ(newMail->items[0].id, static_cast<unsigned>(IDM_NEW_MAIL_FIRST));
}

// New Mail's items come and go; an item or a pop-up greyed and enabled again.
TEST(ResourceMenus, PopupItemsAreAppendedDeletedAndGreyed) {
  // LoadMenuA gives the same handle each time, so this works on the one loaded menu and not on a
  // private copy.
  HMENU popup = GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
  HMENU newMail = GetSubMenu(popup, NEW_MAIL_MENU_POSITION);
  ASSERT_NE(newMail, nullptr);
  while (GetMenuItemCount(newMail) > 0) DeleteMenu(newMail, 0, MF_BYPOSITION);
  EXPECT_TRUE(AppendMenuA(newMail, MF_STRING, IDM_NEW_MAIL_FIRST, "Alice: Lunch"));
  EXPECT_TRUE(AppendMenuA(newMail, MF_STRING | MF_GRAYED, IDM_NEW_MAIL_FIRST + 1, "Bob: Tea"));
  // Flags that do not describe a string item are refused and nothing is added, which the count of
  // 2 confirms.
  EXPECT_FALSE(AppendMenuA(newMail, MF_BYPOSITION, IDM_NEW_MAIL_FIRST + 2, "not a string item"));
  ASSERT_EQ(GetMenuItemCount(newMail), 2);
  const layer::MenuObject* items = MenuFromHandle(newMail);
  EXPECT_EQ(items->items[1].text, "Bob: Tea");
  EXPECT_TRUE(items->items[1].grayed);
  EXPECT_EQ(items->items[1].id, static_cast<unsigned>(IDM_NEW_MAIL_FIRST + 1));

  // The return value is the state before the call: greying an enabled item gives MF_ENABLED,
  // enabling it again gives MF_GRAYED. A position that does not exist gives -1.
  EXPECT_EQ(EnableMenuItem(popup, NEW_MAIL_MENU_POSITION, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_TRUE(MenuFromHandle(popup)->items[NEW_MAIL_MENU_POSITION].grayed);
  EXPECT_EQ(EnableMenuItem(popup, NEW_MAIL_MENU_POSITION, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(popup, 99, MF_BYPOSITION | MF_GRAYED), -1);

  // Positions close up after a deletion: Bob's item moves from 1 to 0, and position 5 is then past
  // the end and refused.
  EXPECT_TRUE(DeleteMenu(newMail, 0, MF_BYPOSITION));
  EXPECT_FALSE(DeleteMenu(newMail, 5, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(newMail), 1);
  EXPECT_EQ(MenuFromHandle(newMail)->items[0].text, "Bob: Tea");
  EXPECT_TRUE(DeleteMenu(newMail, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(newMail), 0);
  // -1 tells a handle that is no menu from an empty menu, which counts 0.
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
}

TEST(ResourceMenus, HandlesAreStableAndChecked) {
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU));
  // Loading again gives the handle already handed out, and so does asking twice for the same
  // pop-up.
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), menu);
  EXPECT_EQ(GetSubMenu(menu, 0), GetSubMenu(menu, 0));
  EXPECT_EQ(GetSubMenu(menu, 1), nullptr);  // past the end
  EXPECT_EQ(GetSubMenu(menu, -1), nullptr);
  EXPECT_EQ(GetSubMenu(GetSubMenu(menu, 0), 1), nullptr);  // "Check &Now" is no pop-up
  EXPECT_EQ(GetSubMenu(nullptr, 0), nullptr);
  // A valid address that was never handed out as a menu. The lookup has to recognise it as
  // foreign, so a plain cast of the handle would not do.
  int notAMenu = 0;
  EXPECT_EQ(MenuFromHandle(reinterpret_cast<HMENU>(&notAMenu)), nullptr);
  EXPECT_EQ(MenuFromHandle(nullptr), nullptr);
}

TEST(ResourceMenus, UnknownOrNamedMenuGivesNull) {
  // The kind of resource counts as well as its number, and a menu asked for by a text name is not
  // found either.
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDD_SETTINGS)), nullptr);  // 102 is a dialog only
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(9999)), nullptr);
  EXPECT_EQ(LoadMenuA(nullptr, "TRAYMENU"), nullptr);
}

// ---- Icons: each face, with a few pixels where it was drawn

struct Pixel {
  // Counted from the top left corner, 0 to 15 in each direction.
  int x, y;
  QRgb colour;
};

// The pixels are samples at telling places, not the whole picture.
struct FaceCase {
  const char* name;
  int id;
  std::vector<Pixel> pixels;
};

// Written as 0xAARRGGBB. The leading FF makes them opaque, so comparing with them checks the alpha
// too.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00, kLime = 0xFF00FF00, kRed = 0xFFFF0000;

// One pixel on each side of the picture, top, left, right and bottom, so a face that is shifted or
// cropped misses at least one.
std::vector<Pixel> Outline() { return {{7, 0, kBlack}, {0, 7, kBlack}, {15, 8, kBlack}, {8, 15, kBlack}}; }
// Takes the first list by value and extends that copy, which lets calls be nested: the idle face
// is 4 outline pixels, 9 features and 3 for its mouth, 16 in all.
std::vector<Pixel> Join(std::vector<Pixel> a, const std::vector<Pixel>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Square eyes, nose and the left cheek of the faces drawn like the idle one.
std::vector<Pixel> IdleFeatures(QRgb face) {
  // The face colour is sampled on both cheeks and between the eyes; the other six pixels are the
  // black eyes and nose.
  return {{2, 8, face},    {13, 8, face},  {4, 4, kBlack}, {5, 5, kBlack}, {10, 4, kBlack},
          {11, 5, kBlack}, {7, 8, kBlack}, {8, 8, kBlack}, {7, 6, face}};
}

// Adds nothing to the gtest base; it only ties the suite to its parameter type, one run for each
// face.
class ResourceFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ResourceFaces, DecodesTo16x16WithTransparentCornersAndItsPixels) {
  const FaceCase& face = GetParam();
  HICON handle = LoadFace(face.id);
  ASSERT_NE(handle, nullptr);
  IconObject* icon = IconFromHandle(handle);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->resourceId, face.id);
  EXPECT_FALSE(icon->icon.isNull());
  // A QImage copy shares its pixel data by reference count, so it stays usable when the icon
  // object is gone.
  const QImage image = icon->image;  // kept past DestroyIcon
  ASSERT_EQ(image.width(), 16);
  ASSERT_EQ(image.height(), 16);
  // Besides the four outermost corners, one pixel further in is tested on the diagonal at two of
  // them, so clearing just the corner pixel is not enough.
  for (QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15), QPoint(1, 1), QPoint(14, 14)})
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << "corner " << corner.x() << "," << corner.y();
  for (const Pixel& p : face.pixels)
    EXPECT_EQ(image.pixel(p.x, p.y), p.colour)
        << "pixel " << p.x << "," << p.y << " is "
        << QColor::fromRgba(image.pixel(p.x, p.y)).name(QColor::HexArgb).toStdString();
  // A later load of the same face, after the first is gone, shows the same pixels.
  EXPECT_TRUE(DestroyIcon(handle));
  HICON again = LoadFace(face.id);
  ASSERT_NE(again, nullptr);
  // Compares the complete images, not only the sampled pixels.
  EXPECT_EQ(IconFromHandle(again)->image, image);
  EXPECT_TRUE(DestroyIcon(again));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TrayFaces, ResourceFaces,
    ::testing::Values(
        FaceCase{"Idle", IDI_IDLE,
                 Join(Join(Outline(), IdleFeatures(kYellow)), {{4, 11, kBlack}, {11, 11, kBlack}, {7, 12, kYellow}})},
        FaceCase{"Checking", IDI_CHECKING,
                 Join(Join(Outline(), IdleFeatures(kLime)), {{4, 11, kBlack}, {11, 11, kBlack}})},
        // Smiling: the mouth's corners are high (row 10), its middle low (row 12).
        FaceCase{"Mail", IDI_MAIL,
                 Join(Join(Outline(), IdleFeatures(kYellow)),
                      {{3, 10, kBlack}, {12, 10, kBlack}, {7, 12, kBlack}, {7, 10, kYellow}})},
        // Frowning: the middle high, the corners low.
        FaceCase{"NoMail", IDI_NOMAIL,
                 Join(Join(Outline(), IdleFeatures(kYellow)),
                      {{7, 10, kBlack}, {3, 12, kBlack}, {12, 12, kBlack}, {7, 12, kYellow}})},
        // Red, X-shaped white eyes, no nose, straight white mouth, white tongue below it.
        FaceCase{"Error", IDI_NETERROR,
                 Join(Outline(), {{2, 8, kRed},    {13, 8, kRed},    {3, 3, kWhite},  {5, 3, kWhite},
                                  {4, 4, kWhite},  {3, 5, kWhite},   {5, 5, kWhite},  {4, 3, kRed},
                                  {10, 3, kWhite}, {11, 4, kWhite},  {12, 5, kWhite}, {7, 8, kRed},
                                  {8, 8, kRed},    {3, 10, kWhite},  {12, 10, kWhite}, {9, 12, kWhite},
                                  {9, 13, kWhite}, {6, 12, kRed}})}),
    test_support::CaseName());
// clang-format on

TEST(ResourceIcons, UnknownIconOrOtherImageTypeGivesNull) {
  // The first id names no icon at all and the second belongs to the tray menu, so a number in use
  // for another kind must not load as an icon.
  EXPECT_EQ(LoadFace(10003), nullptr);
  EXPECT_EQ(LoadFace(IDR_TRAYMENU), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, "IDLE", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR), nullptr);
  // The id is that of a real icon, so only the image type can be the cause of the refusal.
  EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(IDI_IDLE), 0 /* IMAGE_BITMAP */, 16, 16, LR_DEFAULTCOLOR), nullptr);
}

TEST(ResourceIcons, OtherSizesAreScaled) {
  // 32 comes back after 16, so an image remembered for one size must not be handed out for
  // another.
  for (int size : {32, 16, 32, 24}) {  // a size loaded before gives its own image again
    HICON handle = LoadFace(IDI_MAIL, size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(IconFromHandle(handle)->image.size(), QSize(size, size));
    DestroyIcon(handle);
  }
}

TEST(ResourceIcons, EveryLoadIsANewHandleOnTheFacesOneIconThatDestroyIconFrees) {
  // Both handles are alive at once, which shows that destroying the first leaves the second
  // usable.
  HICON a = LoadFace(IDI_IDLE), b = LoadFace(IDI_IDLE);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // The key identifies the icon's content and is shared by copies of a QIcon. It is read before
  // the first handle is destroyed, so the later comparison spans that call.
  const qint64 shownKey = IconFromHandle(a)->icon.cacheKey();
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_EQ(IconFromHandle(a), nullptr);
  EXPECT_FALSE(DestroyIcon(a));  // already gone
  ASSERT_NE(IconFromHandle(b), nullptr);
  // One QIcon per face and size for the process's life: what the tray shows stays valid and cached.
  EXPECT_EQ(IconFromHandle(b)->icon.cacheKey(), shownKey);
  // The shared QIcon is kept by size as well as by face, so the same face at 32 pixels has another
  // key.
  HICON other = LoadFace(IDI_IDLE, 32);
  EXPECT_NE(IconFromHandle(other)->icon.cacheKey(), shownKey);
  DestroyIcon(other);
  EXPECT_TRUE(DestroyIcon(b));
  EXPECT_FALSE(DestroyIcon(nullptr));
}

TEST(ResourceIcons, TenThousandLoadDestroyCyclesDoNotGrowMemory) {
  const int faces[] = {IDI_IDLE, IDI_CHECKING, IDI_MAIL, IDI_NOMAIL, IDI_NETERROR};
  // 200 rounds for each face before the baseline is taken, so whatever is decoded and kept on
  // first use does not count as growth.
  for (int i = 0; i < 1000; ++i) DestroyIcon(LoadFace(faces[i % 5]));  // settle the allocator
  const long before = ResidentBytes();
  for (int i = 0; i < 10000; ++i) {
    HICON icon = LoadFace(faces[i % 5]);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(DestroyIcon(icon));
  }
  [[maybe_unused]] const long growth = ResidentBytes() - before;  // not compared under the sanitizers
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator grows on its own; its leak check covers this build
  // The limit comes to about 52 bytes a cycle. One leaked 16x16 picture at 4 bytes a pixel is 1024
  // bytes, so losing one per cycle would add about 10 MB and fail clearly.
  EXPECT_LT(growth, 512 * 1024) << "resident memory grew by " << growth << " bytes";
#endif
}

TEST(ResourceIcons, StockIconAndCursorAreSharedAndNeverFreed) {
  HICON application = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), application);
  ASSERT_NE(IconFromHandle(application), nullptr);
  EXPECT_FALSE(IconFromHandle(application)->image.isNull());
  // Destroying a shared icon reports success but frees nothing: the handle still resolves on the
  // next line.
  EXPECT_TRUE(DestroyIcon(application));
  EXPECT_NE(IconFromHandle(application), nullptr);

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  // Icons and cursors are separate kinds, so the two stock handles must not be mixed up even where
  // Windows gives them the same number.
  EXPECT_NE(arrow, application);

  // A stock id that is not provided gives null, not some default picture.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
}

TEST(ResourceIcons, LoadIconFromTheModuleIsShared) {
  // Only the address matters, as an instance handle that is not null; the variable's value plays
  // no part.
  static int token;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&token);  // any instance names the executable
  HICON idle = LoadIconA(module, MAKEINTRESOURCEA(IDI_IDLE));
  ASSERT_NE(idle, nullptr);
  // Unlike the handles from LoadFace, which differ with every load, LoadIconA gives one handle for
  // the icon.
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(IDI_IDLE)), idle);
  EXPECT_EQ(IconFromHandle(idle)->resourceId, IDI_IDLE);
  EXPECT_EQ(IconFromHandle(idle)->image.size(), QSize(32, 32));  // the large icon, as Windows gives it
  // As with the stock icon, the call succeeds and the handle stays valid, so a caller that
  // destroys it does not take it from others.
  EXPECT_TRUE(DestroyIcon(idle));
  EXPECT_NE(IconFromHandle(idle), nullptr);
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(4242)), nullptr);
}

}  // namespace
