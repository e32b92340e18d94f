// A desktop that draws the tray menu itself: the program's TrackPopupMenu, made while the layer asks for the
// menu, fills the desktop's menu and returns at once; a chosen item comes later as a posted WM_COMMAND.
#include "user/menu_export.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <string>
#include <vector>

#include "res/resource.h"
#include "support/test_window.h"
#include "testing.h"
#include "win32.h"

namespace {

std::vector<WPARAM> commands;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) commands.push_back(wParam);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::vector<std::string> Shown(const QMenu& menu) {
  std::vector<std::string> items;
  for (QAction* action : menu.actions())
    if (action->isVisible()) items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return items;
}

QAction* Item(const QMenu& menu, const char* text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

class MenuExport : public ::testing::Test {
 protected:
  void SetUp() override {
    commands.clear();
    owner_ = CreateTestWindow("MenuExportTestOwner", OwnerProc);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override { platform_testing::ResetWindows(); }

  // What the program does on its right press: the tray menu, owned by the window.
  BOOL TrackTrayMenu(UINT flags = 0) {
    HMENU tray = GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
    return TrackPopupMenu(tray, flags, 100, 100, 0, owner_, nullptr);
  }

  HWND owner_ = nullptr;
  QMenu desktopMenu;
};

TEST_F(MenuExport, TheProgramsMenuFillsTheDesktopsAndAChosenItemIsPostedLater) {
  BOOL tracked = FALSE;
  EXPECT_TRUE(layer::ExportNextPopupMenu(desktopMenu, [&] { tracked = TrackTrayMenu(); }));
  EXPECT_TRUE(tracked);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu of the program's own opens";
  EXPECT_EQ(Shown(desktopMenu), (std::vector<std::string>{"New &Mail", "Check &Now", "&Run Program", "-", "&Settings",
                                                          "&About", "-", "&Close Menu", "&Exit"}));
  ASSERT_NE(Item(desktopMenu, "&Settings"), nullptr);
  Item(desktopMenu, "&Settings")->trigger();
  EXPECT_TRUE(commands.empty()) << "posted, not sent";
  EXPECT_TRUE(platform_testing::PumpUntil([] { return !commands.empty(); }, 1000));
  EXPECT_EQ(commands, std::vector<WPARAM>{IDM_SETTINGS});
}

// A host showing the menu as it asks loses it when the items are made anew.
TEST_F(MenuExport, TheSameMenuAgainKeepsItsItems) {
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  const QList<QAction*> first = desktopMenu.actions();
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  EXPECT_EQ(desktopMenu.actions(), first);
}

// A dialog is open: the program shows no menu, and the desktop's shows no items, until it does again.
TEST_F(MenuExport, NoTrackPopupMenuHidesTheItems) {
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  EXPECT_FALSE(layer::ExportNextPopupMenu(desktopMenu, [] {}));
  EXPECT_TRUE(Shown(desktopMenu).empty());
  EXPECT_TRUE(layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); }));
  EXPECT_EQ(Shown(desktopMenu).size(), 9u);
}

// What the program changed since (New Mail's messages) is what the desktop's menu shows next.
TEST_F(MenuExport, AChangedMenuFillsTheDesktopsAnew) {
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  HMENU newMail = GetSubMenu(GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0), NEW_MAIL_MENU_POSITION);
  DeleteMenu(newMail, 0, MF_BYPOSITION);
  AppendMenuA(newMail, MF_STRING, IDM_NEW_MAIL_FIRST, "Alice Example: Lunch on Friday");
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  ASSERT_NE(Item(desktopMenu, "New &Mail"), nullptr);
  QMenu* shown = Item(desktopMenu, "New &Mail")->menu();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->actions().size(), 1);
  EXPECT_EQ(shown->actions().front()->text().toStdString(), "Alice Example: Lunch on Friday");
  shown->actions().front()->trigger();
  EXPECT_TRUE(platform_testing::PumpUntil([] { return !commands.empty(); }, 1000));
  EXPECT_EQ(commands, std::vector<WPARAM>{IDM_NEW_MAIL_FIRST});
}

TEST_F(MenuExport, ReturnCmdGetsNoChoiceAndTheLaterOneIsPosted) {
  BOOL tracked = TRUE;
  layer::ExportNextPopupMenu(desktopMenu, [&] { tracked = TrackTrayMenu(TPM_RETURNCMD); });
  EXPECT_EQ(tracked, 0);
  Item(desktopMenu, "&Exit")->trigger();
  EXPECT_TRUE(platform_testing::PumpUntil([] { return !commands.empty(); }, 1000));
  EXPECT_EQ(commands, std::vector<WPARAM>{IDM_EXIT});
}

// Outside an ask, TrackPopupMenu opens the program's own menu as before.
TEST_F(MenuExport, OnlyTheNextTrackPopupMenuIsTaken) {
  layer::ExportNextPopupMenu(desktopMenu, [&] { TrackTrayMenu(); });
  QMenu* opened = nullptr;
  QTimer::singleShot(0, [&] {
    platform_testing::PumpUntil([&] { return (opened = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                                2000);
    if (opened) opened->close();
  });
  TrackTrayMenu();
  EXPECT_NE(opened, nullptr);
  EXPECT_NE(opened, &desktopMenu);
}

}  // namespace
