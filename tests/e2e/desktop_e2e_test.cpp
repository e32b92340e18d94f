// The real program on a desktop: the console lines stand in only where no notification area exists.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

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

// Two starts on a real tray: one face; the second leaves with 0 and the first checks again.
TEST(ProgramOnDesktop, ASecondStartShowsNoSecondFaceAndTheFirstChecks) {
  Desktop desktop(Desktop::kXEmbedTray);
  ASSERT_TRUE(desktop.Ready());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  store.Put("Logging", "on");
  ProgramProcess first(store, {desktop.Environment()});
  ASSERT_GE(desktop.MsUntilTrayShows(IsRed, 5000), 0);
  // The tray's red pixels: one face's worth, before and after the second start.
  auto redInTray = [&] {
    QImage tray = desktop.Screenshot().copy(Desktop::kTrayArea);
    int red = 0;
    for (int y = 0; y < tray.height(); ++y)
      for (int x = 0; x < tray.width(); ++x) red += IsRed(tray.pixel(x, y));
    return red;
  };
  const int oneFace = redInTray();
  ASSERT_GT(oneFace, 0);
  ProgramProcess second(store, {desktop.Environment()});
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_EQ(second.Log(), "");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.Log().find("Second start: checking now.\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    first.WaitForLine("never printed", 50);
  EXPECT_NE(first.Log().find("Second start: checking now.\n"), std::string::npos) << first.Log();
  // Once that check has failed too, the face is red again: still one.
  auto failures = [&] {
    std::string log = first.Log();
    int n = 0;
    for (size_t at = log.find("Error:  Failed connect."); at != std::string::npos;
         at = log.find("Error:  Failed connect.", at + 1))
      ++n;
    return n;
  };
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (failures() < 2 && std::chrono::steady_clock::now() < deadline) first.WaitForLine("never printed", 50);
  ASSERT_EQ(failures(), 2) << first.Log();
  EXPECT_GE(desktop.MsUntilTrayShows(IsRed, 5000), 0);
  EXPECT_EQ(redInTray(), oneFace) << "no second face";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0);
}

}  // namespace
