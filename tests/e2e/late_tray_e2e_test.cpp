// A notification area that comes after the program, and one that restarts.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/desktop.h"
#include "support/program_process.h"

namespace {

TEST(LateTray, TheFaceAppearsWhenTheHostComesAndComesBackAfterItRestarts) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  ProgramProcess program(store, {desktop.Environment()});
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  Failed connect."));

  ASSERT_TRUE(desktop.StartTray());
  int late = desktop.MsUntilTrayShows(IsRed, 3000);
  EXPECT_GE(late, 0);
  EXPECT_LT(late, 1000);

  desktop.StopTray();
  // The server hands the icon's window back to the root when its tray goes: it is not left on the screen.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) gone = CountPixels(desktop.Screenshot(), Desktop::kTrayArea, IsRed) == 0;
  EXPECT_TRUE(gone);
  ASSERT_TRUE(desktop.StartTray());
  int restarted = desktop.MsUntilTrayShows(IsRed, 3000);
  EXPECT_GE(restarted, 0);
  EXPECT_LT(restarted, 1000);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

}  // namespace
