// res/tindrell.rc as compiled into the tables: the tray menu, the three dialog
// templates and the five icon files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"
#include "support/case_name.h"
#include "user/resource_tables.h"
#include "win32.h"

namespace {

using layer::res::Dialog;
using layer::res::DialogControl;

// Compares the compiled resource tables with values written out by hand, so a change to the script
// or its ids has to be made here as well. The menu is walked from its single popup downwards. Each
// of the four dialogs is looked up by id and checked twice, first its header and then its
// controls, row by row in template order. The icons are read as raw file bytes, following the
// directory to each image. Closing checks on the dialog and icon counts catch a resource added
// without a case here.
TEST(ResourceScript, TrayMenuIsOnePopupWithTheCommandTable) {
  const layer::res::Menu* menu = layer::res::FindMenu(IDR_TRAYMENU);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->count, 1);
  const layer::res::MenuItem& popup = menu->items[0];
  EXPECT_TRUE(popup.popup);
  EXPECT_STREQ(popup.text, "&Settings");
  ASSERT_EQ(popup.count, 9);
  const layer::res::MenuItem& newMail = popup.items[0];
  EXPECT_TRUE(newMail.popup);
  EXPECT_STREQ(newMail.text, "New &Mail");
  ASSERT_EQ(newMail.count, 1);
  EXPECT_EQ(newMail.items[0].id, IDM_NEW_MAIL_FIRST);
  // A null text marks a separator. This array and ids run in parallel, so an entry must be added
  // to or removed from both, and the loop bound and the popup count of 9 changed with them.
  const char* texts[] = {"Check &Now", "&Run Program", nullptr, "&Settings", "&About", nullptr, "&Close Menu", "&Exit"};
  // Plain numbers, not the IDM_ names: renumbering a command in the header fails here even though
  // script and header still agree.
  const int ids[] = {40004, 40003, 0, 40001, 40013, 0, 40015, 40002};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Item 0 is the New Mail popup checked above, so i = 0 reads items[1], \"Check Now\".
    const layer::res::MenuItem& item = popup.items[i + 1];
    EXPECT_EQ(item.separator, texts[i] == nullptr);
    EXPECT_FALSE(item.popup);
    if (texts[i]) {
      EXPECT_STREQ(item.text, texts[i]);
    }
    EXPECT_EQ(item.id, ids[i]);
  }
  // This number belongs to a dialog. The menu lookup must not find it, so the kinds of resource
  // are kept apart.
  EXPECT_EQ(layer::res::FindMenu(IDD_SETTINGS), nullptr);
}

TEST(ResourceScript, IdsAreTheProgramsFixedNumbers) {
  EXPECT_EQ(IDM_SETTINGS, 40001);
  EXPECT_EQ(IDM_EXIT, 40002);
  EXPECT_EQ(IDM_RUN_PROGRAM, 40003);
  EXPECT_EQ(IDM_CHECK_NOW, 40004);
  EXPECT_EQ(IDM_ABOUT, 40013);
  EXPECT_EQ(IDM_CLOSE_MENU, 40015);
  EXPECT_EQ(IDI_IDLE, 10002);
  EXPECT_EQ(IDI_MAIL, 10014);
  // Together with the line above this fixes IDI_NOMAIL at 10015, which leaves no gap between 10014
  // and 10017.
  EXPECT_EQ(IDI_NOMAIL, IDI_MAIL + 1);
  EXPECT_EQ(IDI_NETERROR, 10016);
  EXPECT_EQ(IDI_CHECKING, 10017);
}

// ---- Dialogs: the header, then every control in template order

struct Row {
  int id;
  const char* className;
  const char* text;
  // Dialog units as written in the template, not pixels.
  int x, y, cx, cy;
  uint32_t type;   // BS_ / SS_ / CBS_ type of the control (ignored for edits)
  uint32_t flags;  // of the watched styles of its class, exactly these are set
  // Checked for every class apart from the watched flags, so a row states it even where the
  // statement in the script implies it.
  bool tabStop;
  // Defaults to none, and the test compares it for each row, so an extended style that appears
  // unexpectedly fails.
  uint32_t exStyle = 0;
};

struct DialogCase {
  const char* name;
  int id;
  const char* caption;
  int cx, cy;
  // Both are compared in both directions: false means that DS_CENTER or DS_SETFOREGROUND must be
  // absent.
  bool centred, foreground;
  // The order counts, since it is also the order in which Tab moves through the dialog.
  std::vector<Row> rows;
};

// Gives the style bits that a row has to state in full. The mask depends on the class because the
// low style bits are reused: 0x80 is ES_AUTOHSCROLL on an edit but SS_NOPREFIX on a static. Bits
// outside the mask are not compared by way of flags, so a new style of interest has to be added
// here and to the rows that use it.
uint32_t Watched(const std::string& className) {
  if (className == "EDIT") return ES_AUTOHSCROLL | ES_NUMBER | ES_PASSWORD | ES_READONLY | ES_MULTILINE;
  if (className == "STATIC") return SS_NOTIFY | SS_SUNKEN;
  if (className == "BUTTON") return WS_GROUP;
  if (className == "COMBOBOX") return WS_VSCROLL;
  return 0;
}

// The type is a number in the low bits, not a set of flags, so it is cut out with a mask as wide
// as the class needs. A button style of 0x50020009 gives 9, BS_AUTORADIOBUTTON. An edit gives 0,
// and the result is still compared with the row, so edit rows must carry type 0.
uint32_t TypeOf(const DialogControl& c) {
  std::string cls = c.className;
  if (cls == "BUTTON") return c.style & 0xF;
  if (cls == "STATIC") return c.style & 0x1F;
  if (cls == "COMBOBOX") return c.style & 0x3;
  return 0;
}

const char* B = "BUTTON";
const char* E = "EDIT";
const char* S = "STATIC";
const char* C = "COMBOBOX";

// clang-format off
std::vector<DialogCase> Cases() {
  // Every edit row sets this. ES_PASSWORD, ES_NUMBER and ES_READONLY are added where wanted, and a
  // row without them demands that they are absent.
  const uint32_t hs = ES_AUTOHSCROLL;
  return {
      {"Settings", IDD_SETTINGS, "Tindrell Settings", 228, 282, true, false,
       {
           {IDC_ACCOUNT, C, "", 68, 19, 77, 80, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_ADDACCOUNT, B, "Add", 151, 19, 26, 12, BS_PUSHBUTTON, 0, true},
           {IDC_REMOVEACCOUNT, B, "Remove", 179, 19, 32, 12, BS_PUSHBUTTON, 0, true},
           {IDC_ACCOUNTNAME, E, "", 68, 34, 77, 12, 0, hs, true},
           {IDC_POPADDRESS, E, "", 68, 49, 77, 12, 0, hs, true},
           {IDC_PORT, E, "", 173, 49, 32, 12, 0, hs | ES_NUMBER, true},
           {IDC_USER, E, "", 68, 63, 77, 12, 0, hs, true},
           {IDC_PASSWORD, E, "", 68, 78, 46, 12, 0, hs | ES_PASSWORD, true},
           {IDC_AUTH, C, "", 151, 34, 54, 34, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_OAUTHSETTINGS, B, "OAuth...", 116, 78, 29, 12, BS_PUSHBUTTON, 0, true},
           {IDC_SECURITY, C, "", 151, 77, 54, 46, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_PROTOCOL, C, "", 151, 92, 54, 34, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_INTERVAL, E, "", 68, 93, 46, 12, 0, hs | ES_NUMBER, true},
           {IDC_FORGETPIN, B, "Forget", 151, 107, 54, 12, BS_PUSHBUTTON, 0, true},
           {IDC_PLAYSOUND, B, "Play Sound", 23, 138, 52, 10, BS_AUTOCHECKBOX, 0, true},
           {IDC_WHENTOPLAYSOUND, C, "", 87, 136, 124, 34, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_SOUNDFILE, E, "", 23, 151, 159, 13, 0, hs, true},
           {IDC_BROWSESOUND, B, "...", 186, 151, 11, 13, BS_PUSHBUTTON, 0, true},
           {IDC_TESTSOUND, B, ">", 200, 151, 11, 13, BS_PUSHBUTTON, 0, true},
           {IDC_RUNPROGRAM, B, "Run Program", 23, 173, 57, 10, BS_AUTOCHECKBOX, 0, true},
           {IDC_WHENTORUNPROGRAM, C, "", 87, 172, 124, 34, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_PROGRAMFILE, E, "", 23, 187, 145, 13, 0, hs, true},
           {IDC_BROWSEPROGRAM, B, "...", 172, 187, 11, 13, BS_PUSHBUTTON, 0, true},
           {IDC_PROGRAMOPTIONS, B, "*", 186, 187, 11, 13, BS_PUSHBUTTON, 0, true},
           {IDC_TESTPROGRAM, B, ">", 200, 187, 11, 13, BS_PUSHBUTTON, 0, true},
           {IDC_NOTIFY, B, "Show Notification", 23, 209, 72, 10, BS_AUTOCHECKBOX, 0, true},
           {IDC_WHENTONOTIFY, C, "", 97, 208, 114, 34, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_ERRORMESSAGES, B, "Error Messages", 23, 236, 65, 10, BS_AUTOCHECKBOX, 0, true},
           {IDC_LOGGING, B, "Logging", 172, 236, 41, 10, BS_AUTOCHECKBOX, 0, true},
           {IDC_STARTWITHSYSTEM, B, "Start at login", 92, 236, 78, 10, BS_AUTOCHECKBOX, 0, true},
           {IDOK, B, "OK", 56, 260, 50, 14, BS_DEFPUSHBUTTON, 0, true},
           {IDCANCEL, B, "Cancel", 122, 260, 50, 14, BS_PUSHBUTTON, 0, true},
           {IDC_STATIC, B, "Connection", 11, 7, 204, 118, BS_GROUPBOX, 0, false},
           {IDC_STATIC, S, "Account:", 17, 21, 30, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Name:", 17, 36, 22, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "POP Address:", 17, 51, 45, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Port:", 151, 51, 16, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "User:", 17, 64, 18, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Password:", 17, 79, 34, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Security:", 151, 66, 30, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Interval:", 17, 94, 26, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "minutes", 120, 94, 25, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Certificate:", 17, 109, 40, 8, SS_LEFT, 0, false},
           {IDC_PINNED, S, "", 68, 109, 77, 8, SS_LEFT, 0, false},
           {IDC_STATIC, B, "Notification", 11, 128, 204, 95, BS_GROUPBOX, 0, false},
           {IDC_STATIC, S, "", 13, 168, 202, 1, SS_BLACKFRAME, 0, false, WS_EX_STATICEDGE},
           {IDC_STATIC, S, "", 13, 204, 202, 1, SS_BLACKFRAME, 0, false, WS_EX_STATICEDGE},
           {IDC_STATIC, B, "Miscellaneous", 11, 225, 204, 26, BS_GROUPBOX, 0, false},
       }},
      {"ProgramOptions", IDD_PROGRAM_OPTIONS, "Program Options", 264, 132, false, false,
       {
           {IDC_PO_CMDLINE, E, "", 7, 44, 168, 12, 0, hs, true},
           {IDC_PO_DIRECTORY, E, "", 7, 74, 168, 12, 0, hs, true},
           {IDC_STATIC, B, "Run Options", 189, 9, 66, 46, BS_GROUPBOX, 0, false},
           {IDC_PO_NORMAL, B, "Normal", 198, 21, 38, 10, BS_AUTORADIOBUTTON, WS_GROUP, true},
           {IDC_PO_MINIMIZED, B, "Minimized", 198, 31, 47, 10, BS_AUTORADIOBUTTON, 0, false},
           {IDC_PO_MAXIMIZED, B, "Maximized", 198, 41, 49, 10, BS_AUTORADIOBUTTON, 0, false},
           {IDOK, B, "OK", 74, 111, 50, 14, BS_DEFPUSHBUTTON, 0, true},
           {IDCANCEL, B, "Cancel", 140, 111, 50, 14, BS_PUSHBUTTON, 0, true},
           {IDC_PO_PROGRAM, E, "", 7, 15, 168, 12, 0, hs | ES_READONLY, true},
           {IDC_STATIC, S, "Program", 7, 4, 27, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Command Line Parameters", 7, 33, 85, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Startup Directory", 7, 63, 54, 8, SS_LEFT, 0, false},
       }},
      {"About", IDD_ABOUT, "Tindrell", 253, 108, true, true,
       {
           {IDC_STATIC, S, " Tindrell\n Version 1.0", 17, 10, 98, 59, SS_LEFT, SS_SUNKEN, false},
           {IDOK, B, "OK", 101, 87, 50, 14, BS_DEFPUSHBUTTON, 0, true},
           {IDC_STATIC, B, "Contact", 122, 5, 115, 65, BS_GROUPBOX, 0, false},
           {IDC_ABOUT_EMAIL, S, "mailto:author@example.com", 128, 21, 101, 8, SS_LEFT, SS_NOTIFY, false},
           {IDC_ABOUT_HOMEPAGE, S, "https://www.example.org/~author/", 128, 34, 104, 8, SS_LEFT, SS_NOTIFY, false},
           {IDC_ABOUT_WEBSITE, S, "https://www.example.com/", 128, 46, 98, 8, SS_LEFT, SS_NOTIFY, false},
       }},
      {"OAuth", IDD_OAUTH, "OAuth 2.0 Sign-in", 250, 172, true, false,
       {
           {IDC_OA_PROVIDER, C, "", 66, 7, 90, 46, CBS_DROPDOWNLIST, WS_VSCROLL, true},
           {IDC_OA_CLIENTID, E, "", 66, 23, 176, 12, 0, hs, true},
           {IDC_OA_CLIENTSECRET, E, "", 66, 38, 176, 12, 0, hs | ES_PASSWORD, true},
           {IDC_OA_AUTHORIZEURL, E, "", 66, 53, 176, 12, 0, hs, true},
           {IDC_OA_TOKENURL, E, "", 66, 68, 176, 12, 0, hs, true},
           {IDC_OA_DEVICEURL, E, "", 66, 83, 176, 12, 0, hs, true},
           {IDC_OA_SCOPE, E, "", 66, 98, 176, 12, 0, hs, true},
           {IDC_OA_SIGNIN, B, "Sign in...", 8, 117, 70, 14, BS_PUSHBUTTON, 0, true},
           {IDC_OA_SIGNINCODE, B, "Sign in with a code...", 84, 117, 90, 14, BS_PUSHBUTTON, 0, true},
           {IDOK, B, "OK", 66, 151, 50, 14, BS_DEFPUSHBUTTON, 0, true},
           {IDCANCEL, B, "Cancel", 132, 151, 50, 14, BS_PUSHBUTTON, 0, true},
           {IDC_OA_STATUS, S, "", 8, 136, 234, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Provider:", 8, 9, 40, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Client ID:", 8, 25, 40, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Client secret:", 8, 40, 50, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Authorize URL:", 8, 55, 55, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Token URL:", 8, 70, 50, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Device URL:", 8, 85, 50, 8, SS_LEFT, 0, false},
           {IDC_STATIC, S, "Scope:", 8, 100, 40, 8, SS_LEFT, 0, false},
       }},
  };
}
// clang-format on

class ResourceDialogs : public ::testing::TestWithParam<DialogCase> {};

// Checks the part of the template that applies to the dialog as a whole. The count is compared
// here too, so a missing or extra control shows up even before the rows are gone through.
TEST_P(ResourceDialogs, HeaderIsAsSpecified) {
  const DialogCase& want = GetParam();
  const Dialog* dialog = layer::res::FindDialog(want.id);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->caption, want.caption);
  EXPECT_EQ(dialog->cx, want.cx);
  EXPECT_EQ(dialog->cy, want.cy);
  EXPECT_EQ(dialog->pointSize, 8);
  // Size and face of the font set the scale of dialog units, so a different font would resize the
  // dialog and all its controls while their numbers stay the same.
  EXPECT_STREQ(dialog->fontFace, "MS Sans Serif");
  const uint32_t frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  // All frame bits must be present, while others are tolerated here; the checks below settle
  // centring, foreground and the forbidden bits.
  EXPECT_EQ(dialog->style & frame, frame);
  EXPECT_EQ((dialog->style & DS_CENTER) != 0, want.centred);
  EXPECT_EQ((dialog->style & DS_SETFOREGROUND) != 0, want.foreground);
  // A popup cannot be a child window as well, and the template must not ask for a visible or
  // disabled dialog.
  EXPECT_EQ(dialog->style & (WS_CHILD | WS_VISIBLE | WS_DISABLED), 0u);
  EXPECT_EQ(dialog->exStyle, 0u);
  EXPECT_EQ(dialog->count, static_cast<int>(want.rows.size()));
}

TEST_P(ResourceDialogs, ControlsComeInTemplateOrderWithTheirPlacesAndStyles) {
  const DialogCase& want = GetParam();
  const Dialog* dialog = layer::res::FindDialog(want.id);
  ASSERT_NE(dialog, nullptr);
  // Must stop the test on a mismatch: the loop runs over the rows and would read past the end of a
  // shorter controls array.
  ASSERT_EQ(dialog->count, static_cast<int>(want.rows.size()));
  for (size_t i = 0; i < want.rows.size(); ++i) {
    const Row& row = want.rows[i];
    const DialogControl& c = dialog->controls[i];
    // Many rows share IDC_STATIC and several have no text, so the position is needed to tell which
    // control failed.
    SCOPED_TRACE(std::string(want.name) + " control " + std::to_string(i) + " \"" + row.text + "\" id " +
                 std::to_string(row.id));
    EXPECT_EQ(c.id, row.id);
    EXPECT_STREQ(c.className, row.className);
    EXPECT_STREQ(c.text, row.text);
    EXPECT_EQ(c.x, row.x);
    EXPECT_EQ(c.y, row.y);
    EXPECT_EQ(c.cx, row.cx);
    EXPECT_EQ(c.cy, row.cy);
    // Masking with three bits and expecting two demands child and visible, and rules out a control
    // that starts disabled.
    EXPECT_EQ(c.style & (WS_CHILD | WS_VISIBLE | WS_DISABLED), static_cast<uint32_t>(WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(TypeOf(c), row.type);
    const uint32_t watched = Watched(c.className);
    // Both sides are masked, so a missing bit and an unexpected one both fail. For the port field
    // the row gives ES_AUTOHSCROLL | ES_NUMBER, 0x2080; with ES_PASSWORD (0x20) set by mistake the
    // control would give 0x20A0.
    EXPECT_EQ(c.style & watched, row.flags & watched) << std::hex << "style 0x" << c.style;
    // In the radio group of Program Options only Normal has the tab stop. Tab then enters the
    // group once, and the arrow keys move between its buttons.
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, row.tabStop);
    EXPECT_EQ(c.exStyle, row.exStyle);
    if (std::strcmp(c.className, "EDIT") == 0) {
      EXPECT_NE(c.style & WS_BORDER, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, ResourceDialogs, ::testing::ValuesIn(Cases()), test_support::CaseName());

TEST(ResourceScript, UnknownDialogIsAbsent) {
  EXPECT_EQ(layer::res::FindDialog(IDR_TRAYMENU + 1000), nullptr);
  EXPECT_EQ(layer::res::FindDialog(104), nullptr);
  // Cases has four entries. A fifth template would otherwise go through unchecked; it fails here
  // until it gets a case and this number is raised.
  EXPECT_EQ(layer::res::kDialogCount, 4);
}

// ---- Icons: a 4-bit image for each size drawn, as an icon file holds them

uint32_t U16(const unsigned char* p) { return p[0] | p[1] << 8; }
// Little-endian, built from single bytes, so it works at any alignment and on any host. U16
// returns an unsigned 32-bit value, which lets the upper half be shifted by 16 without overflowing
// a signed int.
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

struct IconCase {
  const char* name;
  int id;
};

class ResourceIconFiles : public ::testing::TestWithParam<IconCase> {};

// Walks an icon file: a 6-byte header, four 16-byte directory entries, then the images back to
// back in the order 16, 24, 32, 48. Each image is a 40-byte header, a palette, the colour rows and
// the mask rows. The expected offset is carried from image to image, so gaps, overlaps and a
// different order all fail.
TEST_P(ResourceIconFiles, HoldA16243248FourBitImageWithMaskEach) {
  const layer::res::Icon* icon = layer::res::FindIcon(GetParam().id);
  ASSERT_NE(icon, nullptr);
  const unsigned char* d = icon->data;
  // 6 + 4 * 16 = 70 bytes must exist before the header and directory can be read.
  ASSERT_GE(icon->size, 6u + 4 * 16u);
  EXPECT_EQ(U16(d), 0u);
  EXPECT_EQ(U16(d + 2), 1u);  // icon
  ASSERT_EQ(U16(d + 4), 4u);  // four images
  uint32_t offset = 6 + 4 * 16;
  const int sides[] = {16, 24, 32, 48};
  for (int i = 0; i < 4; ++i) {
    const int n = sides[i];
    // Rows are padded to whole 4-byte units. For n = 24 the colours take 96 bits, 12 bytes, and
    // the mask takes 24 bits, 3 bytes padded to 4.
    const uint32_t xorRow = (n * 4 + 31) / 32 * 4, andRow = (n + 31) / 32 * 4;
    const unsigned char* entry = d + 6 + 16 * i;
    EXPECT_EQ(entry[0], n);
    EXPECT_EQ(entry[1], n);
    EXPECT_EQ(entry[2], 16);        // colours
    EXPECT_EQ(U16(entry + 6), 4u);  // bits per pixel
    // 40 for the header, 64 for 16 palette entries of 4 bytes, then the rows. For n = 16 that is
    // 104 + (8 + 4) * 16 = 296.
    const uint32_t bytes = 40 + 64 + (xorRow + andRow) * n;
    EXPECT_EQ(U32(entry + 8), bytes) << n;
    // The image is read at this offset below, so a wrong one has to end the test; so does an image
    // that would run past the end of the data.
    ASSERT_EQ(U32(entry + 12), offset) << n;
    ASSERT_LE(offset + bytes, icon->size);
    const unsigned char* header = d + offset;
    EXPECT_EQ(U32(header), 40u);
    EXPECT_EQ(U32(header + 4), static_cast<uint32_t>(n));
    EXPECT_EQ(U32(header + 8), static_cast<uint32_t>(2 * n));  // colour bits and mask
    EXPECT_EQ(U16(header + 12), 1u);
    EXPECT_EQ(U16(header + 14), 4u);
    EXPECT_EQ(U32(header + 16), 0u);  // BI_RGB
    // The standard palette: index 11 is yellow (blue, green, red order), 15 white.
    const unsigned char* palette = header + 40;
    // The bytes are 00 FF FF 00, blue first, which U32 reads as 0x00FFFF00.
    EXPECT_EQ(U32(palette + 4 * 11), 0x00FFFF00u);
    EXPECT_EQ(U32(palette + 4 * 15), 0x00FFFFFFu);
    EXPECT_EQ(U32(palette), 0u);
    // The AND mask's first row (the bottom one): transparent corners, an opaque middle.
    const unsigned char* mask = header + 40 + 64 + xorRow * n;
    // A set mask bit means transparent, and the highest bit of a byte is its leftmost pixel, so
    // this is the left corner.
    EXPECT_EQ(mask[0] & 0x80, 0x80) << n;
    // The right corner: for n = 24 pixel 23 lies in byte 2 under the bit 0x80 >> 7, which is 0x01.
    EXPECT_EQ(mask[(n - 1) / 8] & (0x80 >> ((n - 1) % 8)), 0x80 >> ((n - 1) % 8)) << n;
    // The middle: for n = 24 pixel 12 lies in byte 1 under the bit 0x80 >> 4, which is 0x08.
    EXPECT_EQ(mask[n / 2 / 8] & (0x80 >> (n / 2 % 8)), 0) << n;
    offset += bytes;
  }
  // The images take 296 + 488 + 744 + 1640 bytes; with the 70 in front that makes 3238, and
  // nothing may follow the last one.
  EXPECT_EQ(offset, icon->size);
}

INSTANTIATE_TEST_SUITE_P(Faces, ResourceIconFiles,
                         ::testing::Values(IconCase{"Idle", IDI_IDLE}, IconCase{"Mail", IDI_MAIL},
                                           IconCase{"NoMail", IDI_NOMAIL}, IconCase{"Error", IDI_NETERROR},
                                           IconCase{"Checking", IDI_CHECKING}),
                         test_support::CaseName());

TEST(ResourceScript, ExactlyTheFiveFacesAreIcons) {
  EXPECT_EQ(layer::res::kIconCount, 5);
  // 10003 lies in the gap between IDI_IDLE (10002) and IDI_MAIL (10014), so the lookup must match
  // exactly and not settle for a near number.
  EXPECT_EQ(layer::res::FindIcon(10003), nullptr);
}

}  // namespace
