// The face on a StatusNotifierItem host: registered when the watcher comes, again when it restarts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>

#include "support/desktop.h"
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

}  // namespace
