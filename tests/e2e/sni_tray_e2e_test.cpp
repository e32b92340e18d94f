// The face on a StatusNotifierItem host: registered when the watcher comes, again when it restarts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <algorithm>

#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/silent_server.h"
#include "support/sni_watcher.h"
#include "testing.h"

namespace {

TEST(StatusNotifierTray, TheItemRegistersWhenAWatcherComesAndAgainWhenItRestarts) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  SilentServer server;
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  ProgramProcess program(store, {desktop.Environment()});
  // No host yet: the console stands in.
  ASSERT_TRUE(program.WaitForLine("tray: 10017 Connecting to POP"));

  SniWatcher watcher(desktop.BusAddress());
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return !watcher.Items().isEmpty(); }, 5000));
  QString item = watcher.Items().front();
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return watcher.ToolTipTitle(item) == "Connecting to POP"; }, 2000));
  QImage face = watcher.Icon16(item);
  ASSERT_FALSE(face.isNull());
  EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
  EXPECT_TRUE(IsGreen(face.pixel(4, 6))) << std::hex << face.pixel(4, 6);

  watcher.Stop();
  ASSERT_TRUE(watcher.Start());
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !watcher.Items().isEmpty(); }, 5000));

  program.Signal(SIGTERM);
  // The program may be waiting on a call to our watcher as the signal comes: keep answering it.
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program.Running(); }, 5000));
  EXPECT_EQ(program.WaitExit(), 0);
}

TEST(StatusNotifierTray, TheItemRegistersWithinASecondWhenAHostComesToAWatcherThatHadNone) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  SniWatcher watcher(desktop.BusAddress());
  watcher.SetHost(false);
  ASSERT_TRUE(watcher.Start());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  ProgramProcess program(store, ProgramEnv{desktop.Environment(), {}, {}});
  // A watcher without a host is no notification area: the console stands in.
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  Failed connect."));
  EXPECT_TRUE(watcher.Items().isEmpty());

  watcher.SetHost(true);
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !watcher.Items().isEmpty(); }, 3000));
  EXPECT_LT(clock.elapsed(), 1000);

  program.Signal(SIGTERM);
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program.Running(); }, 5000));
  EXPECT_EQ(program.WaitExit(), 0);
}

// The program's windows that are on the screen (a box, a menu), by their process.
int VisibleWindows(const Desktop& desktop, int pid) {
  std::string found = desktop.Output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
}

// A box disables its owner only: the host's clicks keep reaching the program while it is open.
TEST(StatusNotifierTray, DuringALaunchErrorBoxAClickChecksAndTheRightButtonOpensTheMenu) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  SniWatcher watcher(desktop.BusAddress());
  ASSERT_TRUE(watcher.Start());
  test_support::Pop3Server server(test_support::GoodScript(1));
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("ErrorMessages", "on");
  store.Put("RunProgram", "on");
  store.Put("ProgramFile", "/nonexistent/program");
  // Only new mail runs the program: the check the click starts opens no second box.
  store.Put("WhenToRunProgram", "1");
  ProgramProcess program(store, {desktop.Environment()});
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return !watcher.Items().isEmpty(); }, 5000));
  const QString item = watcher.Items().front();
  // The first check finds mail and the launch fails: the box.
  ASSERT_TRUE(platform_testing::PumpUntil(
      [&] { return desktop.Run({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell$"}) == 0; }, 5000));
  ASSERT_EQ(server.Connections(), 1);

  EXPECT_TRUE(watcher.Click(item, "Activate"));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return server.Connections() == 2; }, 5000));
  const int withBox = VisibleWindows(desktop, program.Pid());
  EXPECT_TRUE(watcher.Click(item, "ContextMenu"));
  EXPECT_TRUE(
      platform_testing::PumpUntil([&] { return VisibleWindows(desktop, program.Pid()) > withBox; }, 5000));
  desktop.Run({"xdotool", "key", "Escape"});

  program.Signal(SIGTERM);
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program.Running(); }, 5000));
  EXPECT_EQ(program.WaitExit(), 0);
}

}  // namespace
