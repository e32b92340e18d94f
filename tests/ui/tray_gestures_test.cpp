// Timer ticks and tray gestures: what they start, when, and what ModalBusy holds back.
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "testing.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool CheckStarted() { return platform_testing::Tray().icon == IDI_CHECKING; }

void PostTray(WPARAM trayId, LPARAM mouseMessage) { PostMessageA(App.MainWindow, WM_TRAYICON, trayId, mouseMessage); }

void PostSingleClick() {
  PostTray(TRAY_ID, WM_LBUTTONDOWN);
  PostTray(TRAY_ID, WM_LBUTTONUP);
}

// As the layer reports a double click: press, release, second press as a double click, release.
void PostDoubleClick() {
  PostTray(TRAY_ID, WM_LBUTTONDOWN);
  PostTray(TRAY_ID, WM_LBUTTONUP);
  PostTray(TRAY_ID, WM_LBUTTONDBLCLK);
  PostTray(TRAY_ID, WM_LBUTTONUP);
}

// Stores as the user's program a script that leaves a marker file when it runs, and a
// server that never answers; returns the marker's path.
std::string StoreProgramAndServer(const AppFixture& app, const SilentServer& server) {
  std::string marker = app.scratch.Path() + "/ran";
  std::string script = app.scratch.Path() + "/program.sh";
  WriteFileBytes(script, "#!/bin/sh\necho ran > '" + marker + "'\n");
  chmod(script.c_str(), 0755);
  app.store.Put("ProgramFile", script);
  app.store.Put("POPAddress", "127.0.0.1");
  app.store.Put("Port", std::to_string(server.Port()));
  return marker;
}

class TrayGestures : public AppTest {
 protected:
  void SetUpProgramAndServer() {
    marker = StoreProgramAndServer(*this, server);
    store.Put("Logging", "on");
  }
  bool ProgramRan() const { return std::filesystem::exists(marker); }
  size_t Count(const std::string& message) const {
    std::vector<std::string> log = LogMessages();
    return std::count(log.begin(), log.end(), message);
  }

  SilentServer server;
  std::string marker;
};

TEST_F(TrayGestures, SingleClickLogsTheReleaseThenTheTickAbout300MsAfterThePressThenChecks) {
  SetUpProgramAndServer();
  StartProgram();
  Clock::time_point pressed = Clock::now();
  PostSingleClick();

  // Well before the tick: the release is logged, nothing else has happened.
  EXPECT_FALSE(WaitFor(CheckStarted, 250));
  EXPECT_EQ(Count("WM_LBUTTONUP"), 1u);
  EXPECT_EQ(Count("WM_TIMER:ID_TIMER_DBLCLICK"), 0u);
  EXPECT_NE(App.ClickTimer, 0u);

  ASSERT_TRUE(WaitFor(CheckStarted, 2000));
  int64_t ms = MsSince(pressed);
  EXPECT_GE(ms, 295);
  EXPECT_LT(ms, 700);
  EXPECT_EQ(platform_testing::Tray().tip, "Connecting to POP");
  std::vector<std::string> log = LogMessages();
  auto release = std::find(log.begin(), log.end(), "WM_LBUTTONUP");
  auto tick = std::find(log.begin(), log.end(), "WM_TIMER:ID_TIMER_DBLCLICK");
  ASSERT_NE(tick, log.end());
  EXPECT_LT(release, tick);
  EXPECT_EQ(App.ClickTimer, 0u);  // fired once
  EXPECT_FALSE(ProgramRan());

  // The click timer does not tick again.
  platform_testing::Pump(400);
  EXPECT_EQ(Count("WM_TIMER:ID_TIMER_DBLCLICK"), 1u);
}

TEST_F(TrayGestures, QuickDoubleClickRunsTheProgramWithRunProgramOffAndStartsNoCheck) {
  SetUpProgramAndServer();
  StartProgram();
  ASSERT_EQ(App.settings.RunProgram, 0);
  PostDoubleClick();
  ASSERT_TRUE(WaitFor([this] { return ProgramRan(); }, 3000));
  EXPECT_FALSE(WaitFor(CheckStarted, 500));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_IDLE);
  EXPECT_EQ(Count("WM_LBUTTONDBLCLK"), 1u);
  EXPECT_EQ(Count("WM_TIMER:ID_TIMER_DBLCLICK"), 0u);
  EXPECT_EQ(App.ClickTimer, 0u);
}

// While a dialog or network error box is open (ModalBusy 1) ticks, single clicks and wake-ups start
// no check; a double click still runs the program. A check from a click or the menu's Check Now is
// the user's (someone is there to answer a question), one from a tick or a wake-up is not.
enum class Gesture {
  kCheckTick, kSingleClick, kDoubleClick, kWakeUp, kGoingToSleep, kBalloonClick, kMenuCheckNow
};
const WPARAM kSuspendNotice = 0x0004;  // PBT_APMSUSPEND
struct GuardCase {
  const char* name;
  int modalBusy;
  Gesture gesture;
  bool checks;
  bool runsProgram;
  bool byUser;  // of the check it starts
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class TrayGestureGuards : public AppTestWithParam<GuardCase> {};

TEST_P(TrayGestureGuards, StartsWhatModalBusyAllows) {
  const GuardCase& c = GetParam();
  SilentServer server;
  std::string marker = StoreProgramAndServer(*this, server);
  StartProgram();
  App.ModalBusy = c.modalBusy;

  switch (c.gesture) {
    case Gesture::kCheckTick: PostMessageA(App.MainWindow, WM_TIMER, ID_TIMER_CHECK, 0); break;
    case Gesture::kSingleClick: PostSingleClick(); break;
    case Gesture::kDoubleClick: PostDoubleClick(); break;
    case Gesture::kWakeUp: PostMessageA(App.MainWindow, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0); break;
    case Gesture::kGoingToSleep: PostMessageA(App.MainWindow, WM_POWERBROADCAST, kSuspendNotice, 0); break;
    case Gesture::kBalloonClick: PostTray(TRAY_ID, NIN_BALLOONUSERCLICK); break;
    case Gesture::kMenuCheckNow: PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0); break;  // as the menu does
  }
  // Long enough for the click timer's tick and the command it posts.
  EXPECT_EQ(WaitFor(CheckStarted, c.checks ? 2000 : 700), c.checks);
  EXPECT_EQ(WaitFor([&] { return std::filesystem::exists(marker); }, c.runsProgram ? 3000 : 200), c.runsProgram);
  EXPECT_EQ(App.ClickTimer, 0u);
  if (c.checks) {
    EXPECT_EQ(App.CheckByUser, c.byUser);
  }
  App.ModalBusy = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayGestureGuards,
    ::testing::Values(GuardCase{"TickChecks", 0, Gesture::kCheckTick, true, false, false},
                      GuardCase{"TickWhileBusyIsLost", 1, Gesture::kCheckTick, false, false, false},
                      GuardCase{"SingleClickChecks", 0, Gesture::kSingleClick, true, false, true},
                      GuardCase{"SingleClickWhileBusyIsLost", 1, Gesture::kSingleClick, false, false, false},
                      GuardCase{"DoubleClickWhileBusyStillRuns", 1, Gesture::kDoubleClick, false, true, false},
                      GuardCase{"WakeUpChecks", 0, Gesture::kWakeUp, true, false, false},
                      GuardCase{"WakeUpWhileBusyIsLost", 1, Gesture::kWakeUp, false, false, false},
                      GuardCase{"GoingToSleepStartsNothing", 0, Gesture::kGoingToSleep, false, false, false},
                      GuardCase{"BalloonClickRunsTheProgram", 0, Gesture::kBalloonClick, false, true, false},
                      GuardCase{"BalloonClickWhileBusyStillRuns", 1, Gesture::kBalloonClick, false, true, false},
                      GuardCase{"MenuCheckNowChecks", 0, Gesture::kMenuCheckNow, true, false, true}),
    test_support::CaseName());

// Messages for another tray identifier: no timer, no log line, no check, no program, no menu.
class OtherTrayIdentifier : public TrayGestures, public ::testing::WithParamInterface<LPARAM> {};

TEST_P(OtherTrayIdentifier, DoesNothing) {
  SetUpProgramAndServer();
  StartProgram();
  bool menuShown = false;
  // A menu would run a nested loop; close it if one appears so the test ends either way.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuShown = true;
      popup->close();
    }
  });
  watch.start(20);
  EXPECT_EQ(SendMessageA(App.MainWindow, WM_TRAYICON, TRAY_ID + 1, GetParam()), 0);
  EXPECT_EQ(App.ClickTimer, 0u);
  EXPECT_FALSE(WaitFor(CheckStarted, 600));
  EXPECT_FALSE(ProgramRan());
  EXPECT_FALSE(menuShown);
  EXPECT_EQ(Log(), "");
}

INSTANTIATE_TEST_SUITE_P(Messages, OtherTrayIdentifier,
                         ::testing::Values(WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                                           NIN_BALLOONUSERCLICK),
                         [](const ::testing::TestParamInfo<LPARAM>& info) {
                           switch (info.param) {
                             case WM_LBUTTONDOWN: return std::string("LeftDown");
                             case WM_LBUTTONUP: return std::string("LeftUp");
                             case WM_LBUTTONDBLCLK: return std::string("LeftDoubleClick");
                             case NIN_BALLOONUSERCLICK: return std::string("BalloonClick");
                             default: return std::string("RightDown");
                           }
                         });

}  // namespace
