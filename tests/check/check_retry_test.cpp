// Retries after a failure that may pass: 30 s, then 2 min, then the interval; one box per run of
// failures; a success ends the run; a server's refusal is not retried. The retry timer's tick is
// given by the test (its period is what the program asked for), so nothing waits for 30 s.
#include "check/check_retry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"
#include "ui/tray_gestures.h"

using namespace test_support;

namespace {

// Checks when a failed check is tried again, first through the pure function RetryDelayMs and then
// through whole checks. A failure raises the session's FailureRun, sets RetryDelayMs and starts
// RetryTimer; the tests play that timer by calling OnTimer themselves. Before each tick they wait
// until the previous attempt is completely over. A success puts the run back to 0, which also
// allows the next failure its own box.
struct DelayCase {
  const char* name;
  int run;
  int intervalMs;
  int expectedMs;
};

// Run 1 asks for 30000 ms, run 2 for 120000, and from run 3 on the interval itself. The interval
// is an upper limit, so run 2 with 100000 gives 100000, but 30000 is the floor and wins over an
// interval of 10000.
const DelayCase kDelays[] = {
    {"FirstFailure", 1, 300000, 30000},
    {"SecondFailure", 2, 300000, 120000},
    {"ThirdFailure", 3, 300000, 300000},
    {"TenthFailure", 10, 300000, 300000},
    {"SecondWithinAShortInterval", 2, 100000, 100000},
    {"NeverSoonerThanThirtySeconds", 1, 10000, 30000},
    {"ThirdWithinTheShortestInterval", 3, 180000, 180000},
};

class RetryDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RetryDelay, FollowsTheTable) {
  EXPECT_EQ(RetryDelayMs(GetParam().run, GetParam().intervalMs), GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Runs, RetryDelay, ::testing::ValuesIn(kDelays), CaseName());

// One kind of passing failure: what the server (or name service) is made to do.
struct FailureKind {
  const char* name;
  // Creates whichever of the two it needs in the fixture's pointers, which keep it alive across
  // the repeated attempts, and points the account at it.
  std::function<void(std::unique_ptr<Pop3Server>*, std::unique_ptr<RefusingPort>*)> arrange;
};

const FailureKind kKinds[] = {
    {"LookUpFailure",
     [](auto*, auto*) {
       // Returning false stands for a name that cannot be found, so this kind needs neither a
       // server nor a port.
       platform_testing::SetResolverHook([](const std::string&, std::vector<std::string>*) { return false; });
       PointAt("nowhere.test", 110);
     }},
    {"RefusedConnection",
     [](auto*, std::unique_ptr<RefusingPort>* port) {
       *port = std::make_unique<RefusingPort>();
       PointAt("127.0.0.1", (*port)->Port());
     }},
    {"ResetConnection",
     [](std::unique_ptr<Pop3Server>* server, auto*) {
       *server = std::make_unique<Pop3Server>(Pop3Script{{kGreeting, {Reset()}}});
       PointAt("127.0.0.1", (*server)->Port());
     }},
    {"Deadline",
     [](std::unique_ptr<Pop3Server>* server, auto*) {
       *server = std::make_unique<Pop3Server>(Pop3Script{});  // never greets
       PointAt("127.0.0.1", (*server)->Port());
       // Shortened because three attempts in a row have to run into the deadline.
       App.CheckDeadlineMs = 300;
     }},
};

class RetryAfter : public AppTestWithParam<FailureKind> {
 protected:
  // Clears the failing resolver for the kinds that never set one too, so it cannot leak into a
  // later test.
  ~RetryAfter() override { platform_testing::SetResolverHook(nullptr); }
  CheckSetup check{*this};
  std::unique_ptr<Pop3Server> server;
  std::unique_ptr<RefusingPort> refusing;
};

const Session& First() { return App.Sessions[0]; }

// The run number alone is not enough: the deadline must be stopped and the socket closed before
// the next tick is given.
bool FailedChecks(int n) { return First().FailureRun == n && First().DeadlineTimer == 0 && SessionEnded(); }

TEST_P(RetryAfter, ThirtySecondsThenTwoMinutesThenTheIntervalWithOneBox) {
  GetParam().arrange(&server, &refusing);
  // Five minutes lies above both fixed delays, so 30000 and 120000 show up uncut.
  App.CheckPeriodMs = 300000;
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return FailedChecks(1); }, 5000)) << Log();
  EXPECT_NE(First().RetryTimer, 0u);
  EXPECT_EQ(First().RetryDelayMs, 30000);

  // Delivers the tick directly in place of the 30 s wait; the + 0 picks session 0.
  OnTimer(ID_TIMER_RETRY + 0);
  ASSERT_TRUE(WaitFor([] { return FailedChecks(2); }, 5000)) << Log();
  EXPECT_NE(First().RetryTimer, 0u);
  EXPECT_EQ(First().RetryDelayMs, 120000);

  OnTimer(ID_TIMER_RETRY + 0);
  ASSERT_TRUE(WaitFor([] { return FailedChecks(3); }, 5000)) << Log();
  EXPECT_EQ(First().RetryTimer, 0u) << "the interval's own tick is the next attempt";

  EXPECT_EQ(check.boxes.size(), 1u) << "one box for the run of failures";
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR) << "the face tells the error meanwhile";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RetryAfter, ::testing::ValuesIn(kKinds), CaseName());

TEST_F(CheckTest, ASuccessEndsTheRunAndTheNextFailureHasItsBoxAgain) {
  // Lives for the whole test because the account is pointed back at it after the success.
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return FailedChecks(1); }));
  // A second failure makes the run longer than one, so the later return to 1 can only come from a
  // reset.
  OnTimer(ID_TIMER_RETRY + 0);
  ASSERT_TRUE(WaitFor([] { return FailedChecks(2); }));
  ASSERT_EQ(check.boxes.size(), 1u);

  Pop3Server server(GoodScript(2));
  PointAt("127.0.0.1", server.Port());
  // The pending retry itself brings the success, as the account now points at a working server.
  OnTimer(ID_TIMER_RETRY + 0);
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_MAIL; }));
  EXPECT_EQ(First().FailureRun, 0);
  EXPECT_EQ(First().RetryTimer, 0u);

  PointAt("127.0.0.1", refusing.Port());
  StartCheck();
  // The run must read 1 and not 3, and the second box and the 30000 ms delay below follow from
  // that fresh start.
  ASSERT_TRUE(WaitFor([] { return FailedChecks(1); }));
  EXPECT_EQ(check.boxes.size(), 2u);
  EXPECT_EQ(First().RetryDelayMs, 30000);
}

TEST_F(CheckTest, AServersRefusalIsNotRetriedSoon) {
  Pop3Script script = GoodScript(1);
  // The server answers, but with a refusal that a quick second try would only repeat.
  script["PASS"] = {Write("-ERR no\r\n")};
  Pop3Server server(script);
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return FailedChecks(1); }));
  // The refusal still counts as a failure and has its box, but no retry timer is started for it.
  EXPECT_EQ(First().RetryTimer, 0u);
  EXPECT_EQ(check.boxes.size(), 1u);
}

}  // namespace
