// A notification area that comes after the program, and one that restarts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>

#include "support/desktop.h"
#include "support/program_process.h"

namespace {

const QRect kTray(Desktop::kWidth - 96, 0, 96, 24);

// Milliseconds until the red face shows in the tray, or -1.
int MsUntilFaceShows(const Desktop& desktop, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs)
    if (CountPixels(desktop.Screenshot(), kTray, IsRed) > 60) return static_cast<int>(clock.elapsed());
  return -1;
}

TEST(LateTray, TheFaceAppearsWhenTheHostComesAndComesBackAfterItRestarts) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  ProgramProcess program(store, {desktop.Environment()});
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  Failed connect."));

  ASSERT_TRUE(desktop.StartTray());
  int late = MsUntilFaceShows(desktop, 3000);
  EXPECT_GE(late, 0);
  EXPECT_LT(late, 1000);

  desktop.StopTray();
  ASSERT_TRUE(desktop.StartTray());
  int restarted = MsUntilFaceShows(desktop, 3000);
  EXPECT_GE(restarted, 0);
  EXPECT_LT(restarted, 1000);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

}  // namespace
