// The real program on a desktop: the console lines stand in only where no notification area exists.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/wine.h"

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

// A first start on a desktop: no check and Settings by itself; an address typed there and OK start the
// check at once, not at the end of the interval.
TEST(ProgramOnDesktop, AFirstStartOpensSettingsAndItsOkChecksTheTypedServerAtOnce) {
  Desktop desktop(Desktop::kXEmbedTray);
  ASSERT_TRUE(desktop.Ready());
  test_support::Pop3Server server(test_support::GoodScript(2));
  TempStore store;
  store.Put("Logging", "on");
  ProgramProcess program(store, {desktop.Environment()});
  std::string id;
  ASSERT_TRUE(Eventually(
      [&] {
        id = desktop.Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell Settings$"});
        return !id.empty();
      },
      15000))
      << "Settings did not open by itself";
  id = id.substr(0, id.find('\n'));
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(program.Log().find("Resolve host name"), std::string::npos) << program.Log();
  EXPECT_EQ(program.Log().find("connect"), std::string::npos) << program.Log();

  // The address field has the focus; Tab selects the port's text, so typing replaces it.
  ASSERT_EQ(desktop.Run({"xdotool", "windowfocus", "--sync", id}), 0);
  ASSERT_EQ(desktop.Run({"xdotool", "type", "--delay", "5", "127.0.0.1"}), 0);
  ASSERT_EQ(desktop.Run({"xdotool", "key", "Tab"}), 0);
  ASSERT_EQ(desktop.Run({"xdotool", "type", "--delay", "5", std::to_string(server.Port())}), 0);
  auto ok = std::chrono::steady_clock::now();
  ASSERT_EQ(desktop.Run({"xdotool", "key", "Return"}), 0);
  // The interval is five minutes: a check within seconds is the one OK started.
  EXPECT_TRUE(Eventually([&] { return server.Connections() == 1; }, 10000)) << program.Log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ok);
  printf("check started %lld ms after OK\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(Eventually([&] { return program.Log().find("Disconnecting\n") != std::string::npos; }, 10000))
      << program.Log();
  EXPECT_EQ(store.Get("POPAddress"), "127.0.0.1");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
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
