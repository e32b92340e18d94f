// The real program from outside: first start, the store it repairs, the log, signals, two copies.
#include "support/regex.h"
// (first, and kept apart from the others: see there)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>

#include "support/program_process.h"

namespace {

TEST(Startup, FirstStartShowsTheIdleFaceRepairsTheStoreAndEndsOnSigterm) {
  TempStore store;
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("tray: 10002 Tindrell"));
  EXPECT_EQ(program.Lines().front(), "tray: 10002 Tindrell");
  EXPECT_EQ(store.Get("ProgramOptions"), "1");
  EXPECT_EQ(store.Get("Port"), "110");
  EXPECT_EQ(store.Get("Interval"), "5");
  // No server set: no check, the idle face says what to do, and one box line names the store.
  ASSERT_TRUE(program.WaitForLine("box: "));
  EXPECT_EQ(program.Lines(),
            (std::vector<std::string>{
                "tray: 10002 Tindrell", "tray: 10002 Tindrell - no mail server set; right-click for Settings",
                "box: Tindrell: Tindrell - no mail server set; without a desktop, write the settings into the store "
                "${XDG_CONFIG_HOME:-~/.config}/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell and start it again"}));
  program.Signal(SIGTERM);
  int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(program.Log(), "") << "logging is off";
}

// With no server set nothing goes out: no look-up, no connection.
TEST(Startup, WithNoServerSetNoConnectionIsTried) {
  TempStore store;
  store.Put("Logging", "on");
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("box: Tindrell: Tindrell - no mail server set; "));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  const std::string log = program.Log();
  EXPECT_NE(log.find("Tindrell starting.\n"), std::string::npos) << log;
  for (const char* step : {"Resolve host name", "connect", "Error:"}) EXPECT_EQ(log.find(step), std::string::npos) << log;
}

TEST(Startup, WithLoggingOnTheStartLineComesFirstAndTheShutdownLineLast) {
  // Each signal gets a fresh store and process, so every log holds a single run.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempStore store;
    store.Put("Logging", "on");
    store.Put("POPAddress", "127.0.0.1");
    store.Put("Port", "1");
    ProgramProcess program(store);
    ASSERT_TRUE(program.WaitForLine("tray: 10016"));
    program.Signal(sig);
    int status = program.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::vector<std::string> entries;
    std::istringstream log(program.Log());
    const std::regex stamped("^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                             "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}: (.*)$");
    for (std::string line; std::getline(log, line);) {
      std::smatch m;
      // Keeps the text after the time stamp, the third group; a line without a stamp is passed
      // over.
      if (std::regex_match(line, m, stamped)) entries.push_back(m[3]);
    }
    // Must stop the test here: front, back and entries[1] are undefined on a shorter list.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.front(), "Tindrell starting.");
    EXPECT_EQ(entries[1], "Resolve host name 127.0.0.1:1");
    EXPECT_EQ(entries.back(), "Tindrell shutting down.");
  }
}

// One copy per user: a second start shows nothing, logs nothing, asks the first for a check and
// leaves with 0; a copy of another user's store (another lock) runs on its own.
TEST(Startup, ASecondStartAsksTheFirstToCheckAndLeavesWithoutAnIcon) {
  TempStore store;
  store.Put("Logging", "on");
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  ProgramProcess first(store);
  ASSERT_TRUE(first.WaitForLine("tray: 10016"));
  ProgramProcess second(store);
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_TRUE(second.Lines().empty()) << second.Lines().front();
  EXPECT_EQ(second.Log(), "");
  const std::string asked = "Second start: checking now.\n";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.Log().find(asked) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    first.WaitForLine("never printed", 50);
  std::string log = first.Log();
  size_t at = log.find(asked);
  ASSERT_NE(at, std::string::npos) << log;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.Log().find("Resolve host name 127.0.0.1:1\n", at) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    first.WaitForLine("never printed", 50);
  EXPECT_NE(first.Log().find("Resolve host name 127.0.0.1:1\n", at), std::string::npos) << first.Log();

  TempStore otherUser;
  ProgramProcess other(otherUser);
  EXPECT_TRUE(other.WaitForLine("tray: 10002 Tindrell"));
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0);
  other.Signal(SIGTERM);
  EXPECT_EQ(other.WaitExit(), 0);
}

}  // namespace
