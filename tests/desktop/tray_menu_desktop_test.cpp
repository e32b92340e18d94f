// The tray on a real desktop, driven with the mouse and keyboard: a click checks, the right
// button opens the menu, its items open the dialogs, and typed settings reach the next check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "app/app_state.h"
#include "support/app_fixture.h"
#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/screenshot.h"
#include "ui/program_options_dialog.h"
#include "testing.h"

// Drives the tray program with real mouse and keyboard input on the private desktop and checks
// what it shows, stores and sends to a scripted mail server. Menus and dialogs run event loops of
// their own, so what happens inside them is prepared beforehand as Stepper objects, whose timers
// fire in those loops too. A test therefore sets up its steppers, opens the menu or dialog, and
// then sees that the steps are done and the window is gone. TheDesktop is set by main before the
// tests run.
extern Desktop* TheDesktop;

namespace {

using test_support::GoodScript;
using test_support::Pop3Server;

std::string Coordinates(QPoint at) { return std::to_string(at.x()) + " " + std::to_string(at.y()); }

// Runs one xdotool command. The assertion leaves just this function: the calling test goes on,
// with the failure recorded.
void Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  ASSERT_EQ(TheDesktop->Run(command), 0);
}

// Buttons are numbered as in X: 1 is left, 3 is right. Moving and clicking go in one command, so
// the pointer is in place when the button goes down.
void ClickAt(QPoint at, int button) {
  Xdo({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", std::to_string(button)});
}

// Runs step again and again, also inside nested loops (menus, dialogs), until it returns true.
class Stepper {
 public:
  // A step returns false as long as its window is not there, and is then tried again 20 ms later.
  // It must not act before it is ready to return true, or the action would be repeated at each
  // try.
  explicit Stepper(std::function<bool()> step) : step_(std::move(step)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // After the first true the step is never called again, though the timer keeps ticking until
      // the Stepper is destroyed.
      if (!done_ && step_()) done_ = true;
    });
    timer_.start(20);
  }
  bool Done() const { return done_; }

 private:
  // Often captures locals of the test by reference, so the Stepper must not outlive them.
  std::function<bool()> step_;
  QTimer timer_;
  bool done_ = false;
};

// Clicks a control of the innermost dialog with the mouse.
void ClickControl(int id) {
  QWidget* control = platform_testing::WidgetOf(GetDlgItem(platform_testing::ActiveDialog(), id));
  // Stops before the click when the dialog has no such control. As in Xdo, the caller carries on.
  ASSERT_NE(control, nullptr) << id;
  ClickAt(control->mapToGlobal(control->rect().center()), 1);
}

// Null when no popup is open, and also when the open popup is not a menu.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The text must match in full, with the ampersand that marks the shortcut letter: "&About", not
// "About".
QAction* ItemNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

// Centre of a menu item on the screen.
QPoint ItemCentre(QMenu* menu, QAction* action) { return menu->mapToGlobal(menu->actionGeometry(action).center()); }

// A step that clicks the named item once the tray menu is open.
std::function<bool()> PickFromMenu(const char* item) {
  // Keeps the pointer, not a copy of the text, so the name must outlive the step; the callers pass
  // string literals.
  return [item] {
    QMenu* menu = OpenMenu();
    // The menu comes up some time after the click on the icon; until then the step asks to be
    // tried again.
    if (!menu) return false;
    ClickAt(ItemCentre(menu, ItemNamed(menu, item)), 1);
    return true;
  };
}

// Hidden boxes are passed over, so one that was closed but not yet destroyed does not count as
// open.
QMessageBox* OpenBox() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
  return nullptr;
}

QDialog* OpenDialog(const char* caption) {
  auto* dialog = qobject_cast<QDialog*>(platform_testing::WidgetOf(platform_testing::ActiveDialog()));
  // The whole caption must match, which keeps the about dialog "Tindrell" apart from "Tindrell
  // Settings".
  return dialog && dialog->windowTitle() == caption ? dialog : nullptr;
}

// The dialog as the screen shows it, saved for the README and for looking at.
QImage ShootDialog(QDialog* dialog, const std::string& name) {
  // Cut to the outer frame, with any title bar. Positions inside the dialog must be shifted by the
  // offset between frame and client area before they are looked up in this picture.
  QImage shot = TheDesktop->Screenshot().copy(dialog->frameGeometry());
  shot.save(QString::fromStdString(test_support::ScreenshotPath(name)));
  return shot;
}

// Whether two pictures show the same colours (the unused byte of RGB32 may differ).
bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

// The dialog as the screen shows it once the screen shows what the dialog draws (its client area).
QImage ShootDrawnDialog(QDialog* dialog, const std::string& name) {
  EXPECT_TRUE(WaitFor(
      [dialog] { return SamePixels(TheDesktop->Screenshot().copy(dialog->geometry()), dialog->grab().toImage()); },
      5000))
      << name << ": the screen does not show the dialog as drawn";
  return ShootDialog(dialog, name);
}

// Everything posted until now has been dispatched: a marker posted behind it has come through.
bool PostedSoFarDispatched() {
  auto through = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(qApp, [through] { *through = true; }, Qt::QueuedConnection);
  return WaitFor([through] { return *through; });
}

bool Checked(int id) { return IsDlgButtonChecked(platform_testing::ActiveDialog(), id) == BST_CHECKED; }

// Every edit of a dialog is drawn where its widget is: its middle shows the edit's white field.
void ExpectEditsDrawnInPlace(QDialog* dialog, const QImage& shot) {
  int edits = 0;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (!child->inherits("QLineEdit") || !child->isVisible()) continue;
    // mapTo gives a position in the client area; the added difference turns it into one in the
    // picture. If the client area starts 20 rows below the frame, row 50 becomes row 70.
    QPoint middle = child->mapTo(dialog, child->rect().center()) + (dialog->geometry().topLeft() -
                                                                    dialog->frameGeometry().topLeft());
    // Samples above the middle: in an edit 20 pixels high, 5 rows up, still inside the field.
    QRgb pixel = shot.pixel(middle.x(), middle.y() - child->height() / 4);
    EXPECT_GT(qGray(pixel), 200) << "edit at " << Coordinates(middle);
    ++edits;
  }
  // Without this a dialog with no visible edit would pass unseen.
  EXPECT_GT(edits, 0);
}

// The right edge of the "Contact" group box is drawn the same beside every link as below them:
// no link's background cuts it.
void ExpectGroupFrameUnbroken(QDialog* dialog, const QImage& shot) {
  QWidget* group = nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>())
    if (child->inherits("QGroupBox")) group = child;
  ASSERT_NE(group, nullptr);
  const QPoint client = dialog->geometry().topLeft() - dialog->frameGeometry().topLeft();
  const QRect box = group->geometry().translated(client);
  // The frame's column: the darkest pixel near the box's right edge, low in the box where no link is.
  const int clearRow = box.bottom() - 4;
  int frameX = box.right();
  // Tries the last five columns and keeps the darkest, as the line need not lie exactly on the
  // edge of the widget's rectangle.
  for (int x = box.right() - 4; x <= box.right(); ++x)
    if (qGray(shot.pixel(x, clearRow)) < qGray(shot.pixel(frameX, clearRow))) frameX = x;
  const QRgb frame = shot.pixel(frameX, clearRow);
  for (int id : {IDC_ABOUT_EMAIL, IDC_ABOUT_HOMEPAGE, IDC_ABOUT_WEBSITE}) {
    QWidget* link = platform_testing::WidgetOf(GetDlgItem(platform_testing::ActiveDialog(), id));
    // The middle row of the link, shifted into the picture's coordinates like the box.
    const int y = link->geometry().translated(client).center().y();
    // Small differences in shade pass: 160 against 185 is 25 apart. A light background over a dark
    // line is much further off and fails.
    EXPECT_LT(std::abs(qGray(shot.pixel(frameX, y)) - qGray(frame)), 30) << id;
  }
}

class TrayMenuOnDesktop : public AppTest {
 protected:
  void SetUp() override {
    StartProgram();
    QImage screen;
    ASSERT_TRUE(WaitFor([&] {
      icon_ = Desktop::FindTrayIcon(TheDesktop->Screenshot());
      return icon_.width() == 16 && icon_.height() == 16;
    }));
  }
  void UseServer(const Pop3Server& server) {
    snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "127.0.0.1");
    App.Accounts[0].Port = server.Port();
  }
  QRect icon_;
};

TEST_F(TrayMenuOnDesktop, AClickOnTheIconStartsACheck) {
  Pop3Server server(GoodScript(2));
  UseServer(server);
  ClickAt(icon_.center(), 1);
  // The mail face shows that the whole exchange with the server has finished, so its recorded
  // lines can be read.
  EXPECT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_MAIL; }, 5000));
  std::vector<std::string> lines = server.Lines();
  // STAT is the POP3 request for the number of messages; finding it shows that the check got past
  // the login.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "STAT\r\n"), lines.end());
  TheDesktop->Screenshot().copy(Desktop::kTrayArea).save(QString::fromStdString(test_support::ScreenshotPath("tray")));
}

TEST_F(TrayMenuOnDesktop, TheRightButtonShowsTheSixItemsAndEscapeOrAClickElsewhereChoosesNothing) {
  for (const char* dismiss : {"escape", "click elsewhere"}) {
    SCOPED_TRACE(dismiss);
    QStringList items;
    bool dismissed = false;
    bool newMailEnabled = true;
    Stepper step([&] {
      QMenu* menu = OpenMenu();
      if (!menu) return false;
      for (QAction* action : menu->actions()) items << (action->isSeparator() ? "-" : action->text());
      newMailEnabled = ItemNamed(menu, "New &Mail")->isEnabled();
      if (std::string(dismiss) == "escape")
        Xdo({"key", "Escape"});
      else
        ClickAt(QPoint(40, Desktop::kHeight - 40), 1);
      dismissed = true;
      return true;
    });
    ClickAt(icon_.center(), 3);
    ASSERT_TRUE(WaitFor([&] { return step.Done() && !OpenMenu(); }, 5000));
    EXPECT_EQ(items, (QStringList{"New &Mail", "Check &Now", "&Run Program", "-", "&Settings", "&About", "-",
                                  "&Close Menu", "&Exit"}));
    EXPECT_FALSE(newMailEnabled) << "no new mail yet";
    // Nothing was chosen: no check, no dialog, the window still there, once what the menu's end posted
    // (a choice's command would come first) has been dispatched.
    EXPECT_TRUE(PostedSoFarDispatched());
    EXPECT_EQ(platform_testing::Tray().icon, IDI_IDLE);
    EXPECT_EQ(platform_testing::ActiveDialog(), nullptr);
    EXPECT_TRUE(IsWindow(App.MainWindow));
    EXPECT_TRUE(dismissed);
  }
}

// New Mail lists the run's new messages, newest first; clicking one runs the program as a double click does.
TEST_F(TrayMenuOnDesktop, AMessageChosenFromNewMailRunsTheProgram) {
  const std::string marker = scratch.Path() + "/ran";
  const std::string program = scratch.Path() + "/program";
  WriteFileBytes(program, "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod(program.c_str(), 0755);
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s", program.c_str());
  snprintf(App.RecentMail[0], sizeof App.RecentMail[0], "Alice Example: Lunch on Friday");
  snprintf(App.RecentMail[1], sizeof App.RecentMail[1], "Bob & Co: Invoice");
  App.RecentMailCount = 2;
  QStringList shown;
  bool opened = false;
  Stepper choose([&] {
    QMenu* menu = OpenMenu();
    if (!menu) return false;
    if (menu->title() != "New &Mail") {
      // The tray menu: New Mail opens by a click on it.
      if (!opened) ClickAt(ItemCentre(menu, ItemNamed(menu, "New &Mail")), 1);
      opened = true;
      return false;
    }
    for (QAction* action : menu->actions()) shown << action->text();
    TheDesktop->Screenshot().save(QString::fromStdString(test_support::ScreenshotPath("new_mail_menu")));
    ClickAt(ItemCentre(menu, menu->actions().front()), 1);
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return choose.Done() && !OpenMenu(); }, 10000));
  EXPECT_EQ(shown, (QStringList{"Alice Example: Lunch on Friday", "Bob && Co: Invoice"}));
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }, 5000));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_IDLE) << "no check started";
}

TEST_F(TrayMenuOnDesktop, AboutFromTheMenuOpensTheAboutDialog) {
  bool shown = false;
  Stepper chooseAbout(PickFromMenu("&About"));
  Stepper inAbout([&] {
    QDialog* about = OpenDialog("Tindrell");
    if (!about || !about->isActiveWindow()) return false;
    QImage shot = ShootDrawnDialog(about, "about");
    // The blue links are on the screen, in the dialog's right half.
    EXPECT_GT(CountPixels(shot, QRect(shot.width() / 2, 0, shot.width() / 2, shot.height()),
                          [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }),
              20);
    ExpectGroupFrameUnbroken(about, shot);
    shown = true;
    Xdo({"key", "Return"});
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inAbout.Done() && !OpenDialog("Tindrell"); }, 8000));
  EXPECT_TRUE(shown);
  EXPECT_EQ(App.ModalBusy, 0);
}

TEST_F(TrayMenuOnDesktop, SettingsTypedIntoTheDialogAreUsedByTheNextCheck) {
  Pop3Server server(GoodScript(4));
  Stepper chooseSettings(PickFromMenu("&Settings"));
  Stepper inSettings([&] {
    QDialog* settings = OpenDialog("Tindrell Settings");
    if (!settings || !settings->isActiveWindow()) return false;
    // The focus starts in the server field; each Tab goes to the next field in template order.
    for (const std::string& text : {std::string("127.0.0.1"), std::to_string(server.Port()), std::string("jo"),
                                    std::string("typed-secret")}) {
      Xdo({"key", "ctrl+a"});
      Xdo({"type", "--delay", "5", text});
      Xdo({"key", "Tab"});
    }
    ClickControl(IDC_RUNPROGRAM);
    ClickControl(IDC_NOTIFY);
    EXPECT_TRUE(WaitFor([] { return Checked(IDC_RUNPROGRAM) && Checked(IDC_NOTIFY); }));
    ExpectEditsDrawnInPlace(settings, ShootDrawnDialog(settings, "settings"));
    Xdo({"key", "Return"});
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
  EXPECT_STREQ(App.Accounts[0].POPAddress, "127.0.0.1");
  EXPECT_EQ(App.Accounts[0].Port, server.Port());
  EXPECT_EQ(store.Get("User"), "jo");
  EXPECT_EQ(App.settings.RunProgram, 1);
  EXPECT_EQ(store.Get("Notify"), "on");

  ClickAt(icon_.center(), 1);
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_MAIL; }, 5000));
  ASSERT_FALSE(platform_testing::Balloons().empty());
  EXPECT_EQ(platform_testing::Balloons().back().text, "4 messages waiting");
  std::vector<std::string> lines = server.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "USER jo\r\n");
  EXPECT_EQ(lines[1], "PASS typed-secret\r\n");
}

// "Start at login" clicked in Settings on the real desktop writes the user's autostart entry,
// and clicked again removes it.
TEST_F(TrayMenuOnDesktop, StartAtLoginWritesAndRemovesTheUsersAutostartEntry) {
  const std::string entry = store.ConfigHome() + "/autostart/tindrell.desktop";
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    Stepper chooseSettings(PickFromMenu("&Settings"));
    Stepper inSettings([&] {
      QDialog* settings = OpenDialog("Tindrell Settings");
      if (!settings || !settings->isActiveWindow()) return false;
      ClickControl(IDC_STARTWITHSYSTEM);
      EXPECT_TRUE(WaitFor([on] { return Checked(IDC_STARTWITHSYSTEM) == on; }));
      if (on) ShootDrawnDialog(settings, "settings_start_at_login");
      Xdo({"key", "Return"});
      return true;
    });
    ClickAt(icon_.center(), 3);
    ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
    EXPECT_EQ(store.Get("StartWithSystem"), on ? "on" : "off");
    EXPECT_EQ(std::filesystem::exists(entry), on);
    if (on) {
      EXPECT_NE(ReadFileBytes(entry).find("\nExec=\""), std::string::npos) << ReadFileBytes(entry);
    }
  }
}

TEST_F(TrayMenuOnDesktop, ProgramOptionsShowsEveryControlInPlace) {
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "/usr/bin/mail-reader");
  bool shown = false;
  Stepper inOptions([&] {
    QDialog* options = OpenDialog("Program Options");
    if (!options || !options->isActiveWindow()) return false;
    ExpectEditsDrawnInPlace(options, ShootDrawnDialog(options, "program_options"));
    shown = true;
    ClickControl(IDCANCEL);
    return true;
  });
  RunProgramOptionsDialog(nullptr);
  EXPECT_TRUE(shown);
}

// A box or dialog disables its owner only: the tray keeps working while one is open.
TEST_F(TrayMenuOnDesktop, ADoubleClickDuringSettingsRunsTheProgram) {
  const std::string marker = scratch.Path() + "/ran";
  const std::string program = scratch.Path() + "/program";
  // The script creates the marker file, so the existence of that file proves that the program
  // really ran. The quotes keep a path with blanks in one piece.
  WriteFileBytes(program, "#!/bin/sh\ntouch '" + marker + "'\n");
  // Without the execute bits the script could not be started.
  chmod(program.c_str(), 0755);
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s", program.c_str());
  Stepper chooseSettings(PickFromMenu("&Settings"));
  bool ranDuringSettings = false;
  Stepper inSettings([&] {
    QDialog* settings = OpenDialog("Tindrell Settings");
    if (!settings || !settings->isActiveWindow()) return false;
    // Two clicks 80 ms apart at the same place, close enough to count as a double click.
    Xdo({"mousemove", std::to_string(icon_.center().x()), std::to_string(icon_.center().y()), "click", "--repeat",
         "2", "--delay", "80", "1"});
    // Waits inside the step, while the settings dialog is still open; after it closed, the run
    // would prove nothing about this case.
    ranDuringSettings = WaitFor([&] { return std::filesystem::exists(marker); }, 5000);
    // Launching the program must not have closed or replaced the dialog.
    EXPECT_TRUE(OpenDialog("Tindrell Settings"));
    ClickControl(IDCANCEL);
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
  EXPECT_TRUE(ranDuringSettings);
  EXPECT_EQ(App.ModalBusy, 0);
}

TEST_F(TrayMenuOnDesktop, DuringALaunchErrorBoxAClickChecksAndTheRightButtonOpensTheMenu) {
  Pop3Server server(GoodScript(1));
  UseServer(server);
  App.settings.ErrorMessages = 1;
  // Nothing exists at this path, so the launch fails and, with ErrorMessages on, brings up the
  // box.
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s/missing-program", scratch.Path().c_str());
  bool checked = false, menuOpened = false;
  Stepper inBox([&] {
    QMessageBox* box = OpenBox();
    if (!box) return false;
    ClickAt(icon_.center(), 1);
    // The check has to run to its end while the box is still open.
    checked = WaitFor([&] { return platform_testing::Tray().icon == IDI_MAIL; }, 5000);
    // A stepper inside a step: it lives until the outer step returns, and its timer fires while
    // the WaitFor below runs the event loop.
    Stepper inMenu([&] {
      if (!OpenMenu()) return false;
      menuOpened = true;
      Xdo({"key", "Escape"});
      return true;
    });
    ClickAt(icon_.center(), 3);
    WaitFor([&] { return inMenu.Done() && !OpenMenu(); }, 5000);
    // Still the same box: neither the click nor the menu has closed it or put a second one up.
    EXPECT_EQ(OpenBox(), box);
    // Closes the box from code, so no mouse click has to find its button.
    box->done(QMessageBox::Ok);
    return true;
  });
  // Posted, not sent: the call returns at once, and the box then opens and runs inside the WaitFor
  // below. Sending it would block here until the box had closed.
  PostMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
  ASSERT_TRUE(WaitFor([&] { return inBox.Done() && !OpenBox(); }, 15000));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(menuOpened);
  std::vector<std::string> lines = server.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "STAT\r\n"), lines.end());
}

// Gives 0 when the focus is on none of the listed controls, so a lost focus shows up in the
// compared sequence.
int FocusedControl(HWND dialog, const std::vector<int>& ids) {
  for (int id : ids)
    if (platform_testing::WidgetOf(GetDlgItem(dialog, id)) == QApplication::focusWidget()) return id;
  return 0;
}

// Tab goes to the next tab stop in template order from wherever the focus is, also from a
// radio button the arrow keys moved to (which is no tab stop itself); Shift+Tab to the one before.
TEST_F(TrayMenuOnDesktop, TabAfterArrowKeysInARadioGroupFollowsTheTemplateOrder) {
  const std::vector<int> ids = {IDC_PO_CMDLINE, IDC_PO_DIRECTORY, IDC_PO_NORMAL, IDC_PO_MINIMIZED,
                                IDC_PO_MAXIMIZED, IDOK, IDCANCEL, IDC_PO_PROGRAM};
  const std::vector<std::pair<std::string, int>> steps = {
      {"Tab", IDC_PO_DIRECTORY}, {"Tab", IDC_PO_NORMAL},    {"Down", IDC_PO_MINIMIZED},
      {"Tab", IDOK},             {"Tab", IDCANCEL},         {"Tab", IDC_PO_PROGRAM},
      {"Tab", IDC_PO_CMDLINE},   {"Tab", IDC_PO_DIRECTORY}, {"Tab", IDC_PO_NORMAL},
      {"Down", IDC_PO_MINIMIZED}, {"shift+Tab", IDC_PO_NORMAL},  {"shift+Tab", IDC_PO_DIRECTORY}};
  std::vector<int> seen;
  Stepper inOptions([&] {
    QDialog* options = OpenDialog("Program Options");
    if (!options || !options->isActiveWindow()) return false;
    HWND h = platform_testing::ActiveDialog();
    seen.push_back(FocusedControl(h, ids));
    for (const auto& step : steps) {
      Xdo({"key", step.first});
      WaitFor([&] { return FocusedControl(h, ids) == step.second; });
      seen.push_back(FocusedControl(h, ids));
    }
    ClickControl(IDCANCEL);
    return true;
  });
  RunProgramOptionsDialog(nullptr);
  std::vector<int> expected = {IDC_PO_CMDLINE};
  for (const auto& step : steps) expected.push_back(step.second);
  EXPECT_EQ(seen, expected);
}

// Reopened Settings: the address field has the focus with its text selected, so typing replaces it.
TEST_F(TrayMenuOnDesktop, TypingIntoReopenedSettingsReplacesTheSelectedAddress) {
  snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "old.example.com");
  Stepper chooseSettings(PickFromMenu("&Settings"));
  Stepper inSettings([&] {
    QDialog* settings = OpenDialog("Tindrell Settings");
    if (!settings || !settings->isActiveWindow()) return false;
    Xdo({"type", "--delay", "5", "new.example.org"});
    Xdo({"key", "Tab"});
    Xdo({"type", "--delay", "5", "995"});
    Xdo({"key", "Return"});
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
  EXPECT_STREQ(App.Accounts[0].POPAddress, "new.example.org");
  EXPECT_EQ(App.Accounts[0].Port, 995);
}

// Asks the X server itself and not Qt, so the answer is what a window manager would see.
std::string WindowProperties(QWidget* window) {
  return TheDesktop->Output({"xprop", "-display", TheDesktop->Display(), "-id", std::to_string(window->winId()),
                             "_MOTIF_WM_HINTS", "WM_TRANSIENT_FOR", "WM_STATE"});
}

// _MOTIF_WM_HINTS: flags, functions, decorations; bit 8 / 16 of the functions and 32 / 64 of the
// decorations are minimize and maximize.
bool AsksForMinimizeOrMaximize(const std::string& props) {
  unsigned flags = 0, functions = 0, decorations = 0;
  const size_t at = props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ");
  // Without the property a window manager is free to offer every button, so that counts as asking.
  // A line that cannot be parsed does too.
  if (at == std::string::npos) return true;
  if (sscanf(props.c_str() + at, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions,
             &decorations) != 3)
    return true;
  // Bits 1 and 2 of the flags say whether functions and decorations are given at all, and bit 1
  // inside either field means "all". With flags 0x3, functions 0x26 and decorations 0x1a no tested
  // bit is set, so the result is false; functions 0x2e adds the 8 for minimize and makes it true.
  return !(flags & 1) || (functions & (1 | 8 | 16)) || !(flags & 2) || (decorations & (1 | 32 | 64));
}

// Under a real window manager a dialog asks for no minimize or maximize and comes straight back
// when minimized anyway (it would vanish with no way back); one owned by a dialog is transient for it.
TEST_F(TrayMenuOnDesktop, UnderAWindowManagerDialogsStayUpAndWithTheirOwner) {
  App.settings.RunProgram = 1;
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "/usr/bin/mail-reader");
  ASSERT_TRUE(TheDesktop->StartWindowManager());
  struct StopManager {
    ~StopManager() { TheDesktop->StopWindowManager(); }
  } stopManager;
  std::string settingsProps, optionsProps, afterMinimize;
  WId settingsId = 0;
  Stepper chooseSettings(PickFromMenu("&Settings"));
  Stepper inSettings([&] {
    QDialog* settings = OpenDialog("Tindrell Settings");
    if (!settings || !settings->isActiveWindow()) return false;
    settingsProps = WindowProperties(settings);
    settingsId = settings->winId();
    Stepper inOptions([&] {
      QDialog* options = OpenDialog("Program Options");
      if (!options || !options->isActiveWindow()) return false;
      // Minimizing asks the manager, which takes no request for a window it does not manage yet.
      WaitFor([&] {
        optionsProps = WindowProperties(options);
        return optionsProps.find("window state: Normal") != std::string::npos;
      }, 15000);
      // --sync returns once the manager has taken the window away; until then this loop is not run,
      // so the dialog's way back can only start after it.
      Xdo({"windowminimize", "--sync", std::to_string(options->winId())});
      WaitFor([&] {
        afterMinimize = WindowProperties(options);
        return options->isActiveWindow() && !options->isMinimized() &&
               afterMinimize.find("window state: Normal") != std::string::npos;
      }, 15000);
      // Closed without the mouse: a minimized dialog could not be clicked.
      EndDialog(platform_testing::ActiveDialog(), IDCANCEL);
      return true;
    });
    ClickControl(IDC_PROGRAMOPTIONS);
    WaitFor([&] { return inOptions.Done() && !OpenDialog("Program Options"); }, 30000);
    EndDialog(platform_testing::ActiveDialog(), IDCANCEL);
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 45000));
  EXPECT_FALSE(AsksForMinimizeOrMaximize(settingsProps)) << settingsProps;
  EXPECT_FALSE(AsksForMinimizeOrMaximize(optionsProps)) << optionsProps;
  char transient[64];
  snprintf(transient, sizeof transient, "window id # 0x%llx", static_cast<unsigned long long>(settingsId));
  EXPECT_NE(optionsProps.find(transient), std::string::npos) << optionsProps;
  EXPECT_NE(afterMinimize.find("window state: Normal"), std::string::npos) << afterMinimize;
}

// The program dialog from Settings' "..." button lists a Linux program (an execute bit, no
// Windows extension) under the filter of Windows program extensions.
TEST_F(TrayMenuOnDesktop, TheProgramDialogListsAFileWithAnExecuteBit) {
  const std::string folder = scratch.Path() + "/bin";
  std::filesystem::create_directories(folder);
  for (const char* name : {"mail-reader", "notes.txt"}) WriteFileBytes(folder + "/" + name, "");
  chmod((folder + "/mail-reader").c_str(), 0755);
  App.settings.RunProgram = 1;
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s/", folder.c_str());
  QStringList listed;
  Stepper chooseSettings(PickFromMenu("&Settings"));
  Stepper inFileDialog([&] {
    QFileDialog* files = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && !files) files = qobject_cast<QFileDialog*>(window);
    if (!files || !files->isActiveWindow()) return false;
    auto* view = files->findChild<QListView*>("listView");
    WaitFor([&] {
      listed.clear();
      for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
        listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
      return listed.contains("mail-reader");
    });
    files->reject();
    return true;
  });
  Stepper inSettings([&] {
    QDialog* settings = OpenDialog("Tindrell Settings");
    if (!settings || !settings->isActiveWindow()) return false;
    ClickControl(IDC_BROWSEPROGRAM);
    WaitFor([&] { return inFileDialog.Done(); }, 8000);
    // The open-file dialog gone: Settings is the innermost dialog again.
    WaitFor([] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QFileDialog*>(window)) return false;
      return true;
    });
    EndDialog(platform_testing::ActiveDialog(), IDCANCEL);
    return true;
  });
  ClickAt(icon_.center(), 3);
  ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
  EXPECT_EQ(listed, QStringList{"mail-reader"});
}

// Accounts in Settings, as a user handles them: Add, the chooser, Remove, and Cancel after all of it.
class AccountsOnDesktop : public TrayMenuOnDesktop {
 protected:
  // Account i on its own server, named as given.
  void Account(int i, const char* name, const Pop3Server& server) {
    AccountSettings& a = App.Accounts[i];
    SetDefaultAccount(&a);
    snprintf(a.Name, sizeof a.Name, "%s", name);
    snprintf(a.POPAddress, sizeof a.POPAddress, "127.0.0.1");
    snprintf(a.User, sizeof a.User, "user%d", i);
    a.Port = server.Port();
    if (i >= App.AccountCount) App.AccountCount = i + 1;
  }
  // Opens Settings from the tray menu, runs steps in it, and waits until it is closed.
  void InSettings(const std::function<void()>& steps) {
    Stepper chooseSettings(PickFromMenu("&Settings"));
    Stepper inSettings([&] {
      QDialog* settings = OpenDialog("Tindrell Settings");
      if (!settings || !settings->isActiveWindow()) return false;
      steps();
      return true;
    });
    ClickAt(icon_.center(), 3);
    ASSERT_TRUE(WaitFor([&] { return inSettings.Done() && !OpenDialog("Tindrell Settings"); }, 15000));
  }
  static std::string Field(int id) {
    char text[256];
    GetDlgItemTextA(platform_testing::ActiveDialog(), id, text, sizeof text);
    return text;
  }
  static void TypeInto(int id, const std::string& text) {
    ClickControl(id);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "--delay", "5", text});
  }
};

TEST_F(AccountsOnDesktop, AnAccountAddedByClickingAndTypingIsCheckedByTheNextCheck) {
  Pop3Server work(GoodScript(1)), home(GoodScript(2));
  Account(0, "Work", work);
  InSettings([&] {
    ClickControl(IDC_ADDACCOUNT);
    ASSERT_TRUE(WaitFor([] { return Field(IDC_ACCOUNTNAME) == "Account 2"; }, 3000)) << Field(IDC_ACCOUNTNAME);
    EXPECT_EQ(Field(IDC_POPADDRESS), "");
    TypeInto(IDC_ACCOUNTNAME, "Home");
    Xdo({"key", "Tab"});
    for (const std::string& text : {std::string("127.0.0.1"), std::to_string(home.Port()), std::string("ann"),
                                    std::string("home-secret")}) {
      Xdo({"key", "ctrl+a"});
      Xdo({"type", "--delay", "5", text});
      Xdo({"key", "Tab"});
    }
    ShootDialog(OpenDialog("Tindrell Settings"), "settings_accounts");
    ClickControl(IDOK);
  });
  ASSERT_EQ(App.AccountCount, 2);
  EXPECT_EQ(store.Get("Accounts/2/Name"), "Home");
  EXPECT_EQ(store.Get("Accounts/2/User"), "ann");
  EXPECT_EQ(store.AllBytes().find("home-secret"), std::string::npos);

  ClickAt(icon_.center(), 1);
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().tip.find("\nWork: 1\nHome: 2") != std::string::npos; }, 5000))
      << platform_testing::Tray().tip;
  std::vector<std::string> lines = home.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "USER ann\r\n");
  EXPECT_EQ(lines[1], "PASS home-secret\r\n");
}

TEST_F(AccountsOnDesktop, RemovingTheMiddleOfThreeLeavesTwoDenseAccounts) {
  Pop3Server one(GoodScript(0)), two(GoodScript(0)), three(GoodScript(0));
  Account(0, "Work", one);
  Account(1, "Home", two);
  Account(2, "Old", three);
  SaveSettings();
  InSettings([&] {
    ClickControl(IDC_ACCOUNT);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    Xdo({"key", "Down"});
    Xdo({"key", "Return"});
    ASSERT_TRUE(WaitFor([] { return Field(IDC_ACCOUNTNAME) == "Home"; }, 3000)) << Field(IDC_ACCOUNTNAME);
    EXPECT_EQ(Field(IDC_USER), "user1");
    ClickControl(IDC_REMOVEACCOUNT);
    ASSERT_TRUE(WaitFor([] { return Field(IDC_ACCOUNTNAME) == "Old"; }, 3000)) << Field(IDC_ACCOUNTNAME);
    ClickControl(IDOK);
  });
  EXPECT_EQ(App.AccountCount, 2);
  EXPECT_EQ(store.Get("Accounts/2/Name"), "Old");
  EXPECT_EQ(store.Get("Accounts/2/User"), "user2");
  EXPECT_EQ(store.Get("Accounts/2/Port"), std::to_string(three.Port()));
  EXPECT_FALSE(store.Has("Accounts/3/Name"));
}

TEST_F(AccountsOnDesktop, CancelAfterEditsLeavesTheStoreAsItWas) {
  Pop3Server one(GoodScript(0)), two(GoodScript(0));
  Account(0, "Work", one);
  Account(1, "Home", two);
  App.settings.RunProgram = 1;
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "/usr/bin/old-reader");
  SaveSettings();
  const std::string before = store.AllBytes();
  InSettings([&] {
    TypeInto(IDC_POPADDRESS, "changed.example.net");
    TypeInto(IDC_PROGRAMFILE, "/usr/bin/typed-reader");
    ClickControl(IDC_ADDACCOUNT);
    TypeInto(IDC_ACCOUNTNAME, "Extra");
    ClickControl(IDCANCEL);
  });
  EXPECT_EQ(store.AllBytes(), before);
  EXPECT_EQ(App.AccountCount, 2);
  EXPECT_STREQ(App.Accounts[0].POPAddress, "127.0.0.1");
  EXPECT_STREQ(App.settings.ProgramFile, "/usr/bin/old-reader");
  // Reopened: the edits are gone, and an unrelated OK stores none of them.
  InSettings([&] {
    EXPECT_EQ(Field(IDC_PROGRAMFILE), "/usr/bin/old-reader");
    ClickControl(IDC_LOGGING);
    ClickControl(IDOK);
  });
  EXPECT_EQ(store.Get("ProgramFile"), "/usr/bin/old-reader");
  EXPECT_EQ(store.Get("POPAddress"), "127.0.0.1");
}

}  // namespace
