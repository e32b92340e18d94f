// The Settings and About commands' guards: refused while a network error box is open and while a
// POP3 dialogue is under way; taken while a check is still connecting and while a launch error box is open.
#include <optional>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "ui/dialog_driver.h"

namespace {

using ui_tests::Command;
using ui_tests::Dialog;
using ui_tests::WhenDialogOpens;

enum class Condition { kNetworkErrorBox, kSessionUnderWay, kConnecting, kLaunchErrorBox };

struct GuardCase {
  const char* name;
  int command;
  Condition condition;
  bool opens;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class CommandGuards : public AppTestWithParam<GuardCase> {
 protected:
  // Sends the command; true when it opened a dialog (which is then closed at once).
  bool CommandOpensDialog() {
    int command = GetParam().command;
    auto ran = WhenDialogOpens(
        [command, this](const Dialog& d) {
          sessionDuringDialog = App.Sessions[0].Socket;
          iconDuringDialog = platform_testing::Tray().icon;
          d.Click(command == IDM_ABOUT ? IDOK : IDCANCEL);
        },
        nullptr, 800);
    Command(command);
    return *ran;
  }

  SOCKET sessionDuringDialog = INVALID_SOCKET;
  int iconDuringDialog = 0;
};

TEST_P(CommandGuards, OpensOnlyWhenAllowed) {
  const GuardCase& c = GetParam();
  SilentServer server;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  std::optional<bool> opened;
  int boxes = 0;

  switch (c.condition) {
    case Condition::kNetworkErrorBox:
    case Condition::kLaunchErrorBox:
      store.Put("ErrorMessages", "on");
      store.Put("Port", "1");  // nothing listens there: the connect fails
      store.Put("ProgramFile", scratch.Path() + "/no-such-program");
      StartProgram();
      // The command arrives while the box's nested loop runs, as a menu choice would.
      platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) {
        ++boxes;
        if (!opened) opened = CommandOpensDialog();
        return IDOK;
      });
      PostMessageA(App.MainWindow, WM_COMMAND,
                   c.condition == Condition::kNetworkErrorBox ? IDM_CHECK_NOW : IDM_RUN_PROGRAM, 0);
      ASSERT_TRUE(WaitFor([&] { return opened.has_value(); }, 5000));
      EXPECT_EQ(App.ModalBusy, 0);
      break;
    case Condition::kSessionUnderWay:
      StartProgram();
      App.Sessions[0].Step = 2;  // waiting after a refused password, the connection still open
      opened = CommandOpensDialog();
      App.Sessions[0].Step = 0;
      break;
    case Condition::kConnecting:
      StartProgram();
      PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
      ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_CHECKING; }, 3000));
      platform_testing::Pump(100);  // the connect completes; the greeting never comes
      ASSERT_NE(App.Sessions[0].Socket, INVALID_SOCKET);
      ASSERT_EQ(App.Sessions[0].Step, 0);
      opened = CommandOpensDialog();
      // The check went on behind the dialog and is still waiting.
      EXPECT_EQ(sessionDuringDialog, App.Sessions[0].Socket);
      EXPECT_EQ(iconDuringDialog, IDI_CHECKING);
      EXPECT_EQ(platform_testing::Tray().icon, IDI_CHECKING);
      break;
  }
  EXPECT_EQ(*opened, c.opens);
  EXPECT_EQ(App.ModalBusy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandGuards,
    ::testing::Values(
        GuardCase{"SettingsRefusedDuringNetworkErrorBox", IDM_SETTINGS, Condition::kNetworkErrorBox, false},
        GuardCase{"AboutRefusedDuringNetworkErrorBox", IDM_ABOUT, Condition::kNetworkErrorBox, false},
        GuardCase{"SettingsRefusedWhileSessionUnderWay", IDM_SETTINGS, Condition::kSessionUnderWay, false},
        GuardCase{"AboutRefusedWhileSessionUnderWay", IDM_ABOUT, Condition::kSessionUnderWay, false},
        GuardCase{"SettingsOpensWhileConnecting", IDM_SETTINGS, Condition::kConnecting, true},
        GuardCase{"AboutOpensWhileConnecting", IDM_ABOUT, Condition::kConnecting, true},
        GuardCase{"SettingsOpensDuringLaunchErrorBox", IDM_SETTINGS, Condition::kLaunchErrorBox, true},
        GuardCase{"AboutOpensDuringLaunchErrorBox", IDM_ABOUT, Condition::kLaunchErrorBox, true}),
    test_support::CaseName());

}  // namespace
