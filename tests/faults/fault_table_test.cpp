// Faults of the server at every step of the dialogue, met by the real program run headless:
// it keeps running, holds no descriptor it should not, and leaves at once on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "faults/proc_fds.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "support/program_process.h"

using namespace test_support;

namespace {

const std::vector<std::string> kCommands = {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"};

struct FaultCase {
  std::string name;
  Pop3Script script;
  size_t received;             // commands the server gets before the fault
  std::string logged;          // the log shows the program met the fault
  int sessionSockets;          // 1 while the session still waits, else 0
  int drippedBytes = 0;        // greeting bytes held apart, released one every 100 ms
  std::string notLogged = {};  // the program never got this far
  std::string shown = {};      // a face the program still reaches
  bool refused = false;        // the program answered the fault with QUIT
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

enum Fault { kClose, kReset, kStall };

// A close, a reset and a stall where each reply is due: the greeting, then after each command.
std::vector<FaultCase> StepFaults() {
  const std::vector<std::string> steps = {kGreeting, "USER", "PASS", "STAT", "UIDL", "QUIT"};
  const std::vector<std::string> lastSent = {"Connected.\n", "send USER bob\r\n", "send PASS\r\n", "send STAT\r\n",
                                             "send UIDL\r\n", "send QUIT\r\n"};
  std::vector<FaultCase> cases;
  for (size_t step = 0; step < steps.size(); ++step) {
    std::string where = step == 0 ? "BeforeTheGreeting" : "After" + steps[step];
    for (Fault fault : {kClose, kReset, kStall}) {
      Pop3Script script = GoodScript(3);
      // A named command without actions gets no reply (UIDL, when not named, gets "-ERR").
      if (fault == kStall) script[steps[step]] = {};
      else script[steps[step]] = {fault == kClose ? Close() : Reset()};
      const char* kind = fault == kClose ? "Close" : fault == kReset ? "Reset" : "Stall";
      std::string logged = fault == kClose ? "Server did a graceful close.\n" : fault == kReset ? "Reset.\n" : lastSent[step];
      FaultCase c{kind + where, script, step, logged, fault == kStall ? 1 : 0};
      // Before the result a close or reset fails the check; after it only QUIT's reply is lost.
      if (fault == kClose && step < 5) c.shown = "tray: 10016 Error:  The server closed the connection.";
      if (fault == kReset && step < 5) c.shown = "tray: 10016 Error:  Connection reset by the server. WSA Error: 10054";
      cases.push_back(c);
    }
  }
  return cases;
}

std::vector<FaultCase> OddReplies() {
  Pop3Script drip = GoodScript(3);
  drip[kGreeting] = {};
  const std::string greeting = "+OK ready\r\n";
  for (char c : greeting) {
    if (!drip[kGreeting].empty()) drip[kGreeting].push_back(Hold());
    drip[kGreeting].push_back(Write(std::string(1, c)));
  }
  Pop3Script huge = GoodScript(3);
  huge[kGreeting] = {Write(std::string(1 << 20, 'x') + "\r\n"), Close()};
  Pop3Script nul = GoodScript(3);
  nul[kGreeting] = {Write(std::string("+OK\0ready\0\r\n", 12))};
  nul["STAT"] = {Write(std::string("+OK 3\0 1536\r\n", 13))};
  Pop3Script split = GoodScript(3);
  split[kGreeting] = {Write("+O"), Hold(), Write("K ready\r\n")};
  Pop3Script twoInOne = GoodScript(3);
  twoInOne[kGreeting] = {Write("+OK ready\r\n+OK\r\n")};
  twoInOne.erase("USER");  // the greeting's second line already answered it
  return {
      // Every byte is a read of its own; the line end completes the greeting.
      {"GreetingDrippedOneByteEvery100Ms", drip, 5, "Disconnecting\n", 0, static_cast<int>(greeting.size()) - 1, "",
       "tray: 10014 "},
      {"SplitGreetingCompletesTheCheck", split, 5, "Disconnecting\n", 0, 1, "", "tray: 10014 "},
      {"TwoRepliesInOneReadAdvanceTwoSteps", twoInOne, 5, "Disconnecting\n", 0, 0, "", "tray: 10014 "},
      {"OneMegabyteLine", huge, 0, "Error:  Server refused the session.\nxxxx", 0, 0, "send USER", "tray: 10016 "},
      // A NUL ends the received text; the dialogue goes on to its count.
      {"NulBytesInReplies", nul, 5, "Disconnecting\n", 0, 0, "", "tray: 10014 "},
  };
}

// "-ERR" where each reply is due: QUIT, the session ends, the red face with the server's words.
std::vector<FaultCase> Refusals() {
  const std::vector<std::string> steps = {kGreeting, "USER", "PASS", "STAT"};
  const std::vector<std::string> texts = {"Server refused the session.", "Login refused.", "Login refused.",
                                          "STAT refused."};
  std::vector<FaultCase> cases;
  for (size_t step = 0; step < steps.size(); ++step) {
    Pop3Script script = GoodScript(3);
    script[steps[step]] = {Write("-ERR no way\r\n")};
    std::string where = step == 0 ? "AtTheGreeting" : "After" + steps[step];
    FaultCase c{"Err" + where, script, step, "Error:  " + texts[step] + "\n-ERR no way\n", 0};
    c.shown = "tray: 10016 Error:  " + texts[step] + " -ERR no way";
    c.refused = true;
    cases.push_back(c);
  }
  return cases;
}

std::vector<std::string> NonSocketDescriptors(int pid, const std::string& log) {
  std::vector<std::string> targets;
  for (const auto& [fd, target] : OpenDescriptors(pid))
    if (target.rfind("socket:", 0) != 0 && target != log) targets.push_back(std::to_string(fd) + " " + target);
  return targets;
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, LeavesTheProgramRunningWithNothingLeftOpenAndSigtermEndsIt) {
  const FaultCase& c = GetParam();
  Pop3Server server(c.script);
  TempStore store;
  store.PutAccount("127.0.0.1", server.Port());
  ProgramProcess program(store, KeepDumpable());
  ASSERT_TRUE(program.WaitForLine("tray: 10017 Connecting to POP"));
  std::string logFile = program.Folder() + "/Tindrell.log";
  std::vector<std::string> before = NonSocketDescriptors(program.Pid(), logFile);

  for (int i = 0; i < c.drippedBytes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the drip's own pace
    server.Release();
  }
  ASSERT_TRUE(WaitFor([&] { return program.Log().find(c.logged) != std::string::npos; }, 5000)) << program.Log();
  if (!c.shown.empty()) {
    EXPECT_TRUE(program.WaitForLine(c.shown));
  }
  std::vector<std::string> expected(kCommands.begin(), kCommands.begin() + static_cast<long>(c.received));
  if (c.refused) expected.push_back("QUIT\r\n");
  // The log line is written as the command leaves; the server may read it a moment later.
  EXPECT_TRUE(WaitFor([&] { return server.Lines() == expected; }, 3000))
      << ::testing::PrintToString(server.Lines());
  if (!c.notLogged.empty()) {
    EXPECT_EQ(program.Log().find(c.notLogged), std::string::npos);
  }

  EXPECT_TRUE(WaitFor([&] { return OpenSockets(program.Pid()) == c.sessionSockets; }, 3000))
      << OpenSockets(program.Pid()) << " sockets open";
  // A descriptor that comes and goes (a runtime's helper pipe) is no leak: only a new one that stays is.
  auto added = [&] {
    std::vector<std::string> now = NonSocketDescriptors(program.Pid(), logFile), extra;
    for (const std::string& open : now)
      if (std::find(before.begin(), before.end(), open) == before.end()) extra.push_back(open);
    return extra;
  };
  EXPECT_TRUE(WaitFor([&] { return added().empty(); }, 3000)) << ::testing::PrintToString(added());
  ASSERT_TRUE(program.Running());

  auto asked = std::chrono::steady_clock::now();
  program.Signal(SIGTERM);
  int status = program.WaitExit(1000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
}

std::vector<FaultCase> AllFaults() {
  std::vector<FaultCase> cases = StepFaults();
  for (FaultCase& c : OddReplies()) cases.push_back(c);
  for (FaultCase& c : Refusals()) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(AllFaults()), test_support::CaseName());

}  // namespace
