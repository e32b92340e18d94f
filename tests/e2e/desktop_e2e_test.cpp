// The real program on a desktop: the console lines stand in only where no notification area exists.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/desktop.h"
#include "support/program_process.h"

namespace {

TEST(ProgramOnDesktop, WithoutATrayHostTheConsoleLinesStandIn) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  TempStore store;
  ProgramProcess program(store, {desktop.Environment()});
  EXPECT_TRUE(program.WaitForLine("tray: 10002 Tindrell"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

TEST(ProgramOnDesktop, WithATrayHostTheFaceShowsThereAndNoConsoleLinesAppear) {
  Desktop desktop(Desktop::kXEmbedTray);
  ASSERT_TRUE(desktop.Ready());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  ProgramProcess program(store, {desktop.Environment()});
  // The first check fails at once: the red face.
  EXPECT_GE(desktop.MsUntilTrayShows(IsRed, 5000), 0);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  for (const std::string& line : program.Lines()) EXPECT_NE(line.rfind("tray: ", 0), 0u) << line;
}

}  // namespace
