// The tray's pop-up menu: TrackPopupMenu as a real QMenu from menu resource 103,
// GetCursorPos and SetForegroundWindow.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "res/resource.h"
#include "support/case_name.h"
#include "support/test_window.h"
#include "testing.h"
#include "win32.h"

namespace {

// Drives the tray menu from inside its own modal loop and checks what reaches the owner window.
// Track queues a callback, then blocks in TrackPopupMenu; the callback finds the open menu, acts
// on it and closes it if need be, which lets Track return. Commands posted to the owner arrive
// only when the test pumps messages afterwards, and OwnerProc collects them in this list, which
// SetUp empties for each test.
std::vector<MSG> received;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) received.push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Null when no popup is open, and also when the active popup is some other kind of widget.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

class PopupMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
    owner_ = CreateTestWindow("PopupMenuTestOwner", OwnerProc);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override { platform_testing::ResetWindows(); }

  // Tracks the tray menu at (100, 100); inMenu acts on it inside the menu's own loop,
  // and whatever it leaves open is closed.
  BOOL Track(UINT flags, const std::function<void(QMenu*)>& inMenu) {
    // Queued before TrackPopupMenu blocks, so it fires within the menu's loop. Capturing by
    // reference holds because this frame stays alive until that loop ends.
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(platform_testing::PumpUntil([] { return OpenMenu() != nullptr; }, 2000));
      QMenu* menu = OpenMenu();
      inMenu(menu);
      // A choice or Escape may have closed the menu already; one still open would keep
      // TrackPopupMenu from returning.
      if (OpenMenu() == menu) menu->close();
    });
    HMENU tray = GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
    return TrackPopupMenu(tray, flags, 100, 100, 0, owner_, nullptr);
  }

  HWND owner_ = nullptr;
};

TEST_F(PopupMenu, ShowsTheItemsOfTheMenuResourceAtThePoint) {
  std::vector<std::string> items;
  QPoint at;
  Track(0, [&](QMenu* menu) {
    // Position and items are copied while the menu is open, so nothing depends on the QMenu once
    // Track has returned.
    at = menu->pos();
    for (QAction* action : menu->actions()) items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  });
  EXPECT_EQ(items, (std::vector<std::string>{"New &Mail", "Check &Now", "&Run Program", "-", "&Settings", "&About",
                                             "-", "&Close Menu", "&Exit"}));
  EXPECT_EQ(at, QPoint(100, 100));
}

struct Choice {
  const char* name;
  std::function<void(QMenu*)> act;
  int posted;  // the command posted to the owner, 0 for none
};

class PopupMenuChoice : public PopupMenu, public ::testing::WithParamInterface<Choice> {};

TEST_P(PopupMenuChoice, PostsTheChosenCommandToTheOwnerAfterTheMenuCloses) {
  // Without TPM_RETURNCMD the result tells that the menu was shown, not that something was chosen:
  // Escape expects TRUE here too.
  EXPECT_TRUE(Track(0, GetParam().act));
  EXPECT_TRUE(received.empty());  // posted, not sent
  // With no command expected there is nothing to wait for, so a short fixed pump gives a stray one
  // time to arrive.
  if (GetParam().posted)
    platform_testing::PumpUntil([] { return !received.empty(); }, 1000);
  else
    platform_testing::Pump(20);
  std::vector<WPARAM> commands;
  for (const MSG& m : received) {
    commands.push_back(m.wParam);
    EXPECT_EQ(m.lParam, 0);
  }
  // Comparing the whole list also catches a command posted twice: for TriggeredItem it must be
  // exactly one IDM_ABOUT.
  EXPECT_EQ(commands, GetParam().posted ? std::vector<WPARAM>{static_cast<WPARAM>(GetParam().posted)}
                                        : std::vector<WPARAM>{});
}

// The text must match exactly, access-key ampersand included. The result is null when nothing
// matches, and callers here use it unchecked.
QAction* Item(QMenu* menu, const char* text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, PopupMenuChoice,
    ::testing::Values(Choice{"TriggeredItem", [](QMenu* m) { Item(m, "&About")->trigger(); }, IDM_ABOUT},
                      Choice{"KeyboardChoice",
                             [](QMenu* m) {
                               QTest::keyClick(m, Qt::Key_Down);  // New Mail
                               // The second Down moves from New Mail to Check Now, which Return
                               // then chooses, hence IDM_CHECK_NOW.
                               QTest::keyClick(m, Qt::Key_Down);
                               QTest::keyClick(m, Qt::Key_Return);
                             },
                             IDM_CHECK_NOW},
                      Choice{"ItemOfTheSubmenu",
                             [](QMenu* m) { Item(m, "New &Mail")->menu()->actions().front()->trigger(); },
                             IDM_NEW_MAIL_FIRST},
                      Choice{"AccessKey", [](QMenu* m) { QTest::keyClick(m, Qt::Key_E); }, IDM_EXIT},
                      Choice{"Escape", [](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }, 0},
                      Choice{"ClickElsewhere",
                             [](QMenu* m) { QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(-20, -20)); }, 0}),
    test_support::CaseName());

// What the program changed in the menu shows: items it appended, greyed ones disabled.
TEST_F(PopupMenu, ShowsAppendedItemsAndGreyedOnesDisabled) {
  // Track loads the menu resource again, so the edits made here show only because both loads give
  // the same menu.
  HMENU tray = GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
  HMENU newMail = GetSubMenu(tray, NEW_MAIL_MENU_POSITION);
  DeleteMenu(newMail, 0, MF_BYPOSITION);
  // The doubled ampersand stands for a literal one; QAction's text keeps it doubled, as the
  // expected string does.
  AppendMenuA(newMail, MF_STRING, IDM_NEW_MAIL_FIRST + 1, "Alice && Bob: Tea");
  AppendMenuA(newMail, MF_STRING | MF_GRAYED, IDM_NEW_MAIL_FIRST + 2, "Carol: Cake");
  std::vector<std::string> texts;
  std::vector<bool> enabled;
  Track(0, [&](QMenu* m) {
    for (QAction* action : Item(m, "New &Mail")->menu()->actions()) {
      texts.push_back(action->text().toStdString());
      enabled.push_back(action->isEnabled());
    }
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"Alice && Bob: Tea", "Carol: Cake"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, false}));

  // Addressed by position, since an item that opens a submenu is not found by a command id of its
  // own.
  EnableMenuItem(tray, NEW_MAIL_MENU_POSITION, MF_BYPOSITION | MF_GRAYED);
  // Starts true so that the check below fails if the callback never runs.
  bool newMailEnabled = true;
  Track(0, [&](QMenu* m) { newMailEnabled = Item(m, "New &Mail")->isEnabled(); });
  EXPECT_FALSE(newMailEnabled);
}

TEST_F(PopupMenu, ReturnCmdReturnsTheChoiceAndPostsNothing) {
  EXPECT_EQ(Track(TPM_RETURNCMD, [](QMenu* m) { Item(m, "&Settings")->trigger(); }), IDM_SETTINGS);
  // Zero stands for no choice, so with TPM_RETURNCMD a dismissed menu can be told from a chosen
  // item.
  EXPECT_EQ(Track(TPM_RETURNCMD, [](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }), 0);
  platform_testing::Pump(20);
  EXPECT_TRUE(received.empty());
}

TEST_F(PopupMenu, PostQuitMessageClosesTheMenu) {
  EXPECT_TRUE(Track(0, [](QMenu* m) {
    PostQuitMessage(0);
    // Checked right after the call, with no pumping between: the menu must be hidden by the time
    // PostQuitMessage returns.
    EXPECT_FALSE(m->isVisible());
  }));
  EXPECT_TRUE(received.empty());
}

TEST_F(PopupMenu, RefusesAMenuOrOwnerThatIsNoHandle) {
  HMENU tray = GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
  // The address of received is non-null but was never given out as a handle, so refusing it takes
  // more than a null check.
  EXPECT_FALSE(TrackPopupMenu(tray, 0, 0, 0, 0, reinterpret_cast<HWND>(&received), nullptr));
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(&received), 0, 0, 0, 0, owner_, nullptr));
}

TEST_F(PopupMenu, CursorPositionAndForegroundWindow) {
  QCursor::setPos(123, 45);
  POINT at = {};
  ASSERT_TRUE(GetCursorPos(&at));
  // Compared with where Qt says the cursor is, not with 123 and 45, so the test also holds where
  // setPos doesn't move it.
  EXPECT_EQ(at.x, QCursor::pos().x());
  EXPECT_EQ(at.y, QCursor::pos().y());
  EXPECT_TRUE(SetForegroundWindow(owner_));
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(&received)));
}

}  // namespace
