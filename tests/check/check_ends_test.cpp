// Every check ends: the deadline, a look-up that never answers, and the checks that must never reach the server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// Drives checks that get no useful answer, or hold credentials that cannot be sent, and confirms
// that they end. A scripted POP3 server with replies taken out and a name service that blocks its
// callers create the stalls, while App.CheckDeadlineMs is shortened before the check starts. The
// tests then read the tray, session 0, the log and the lines the server received. Held look-ups
// are released afterwards to show that an answer for an older check starts nothing.
const char kNoAnswer[] = "Error:  No answer from the server.\nWSA Error: 10060\n";
const int kShortDeadlineMs = 300;

// A name service that holds every look-up until released, then answers with the given addresses.
class HeldResolver {
 public:
  // The hook blocks its caller until Release, so look-ups have to run on other threads than the
  // test's, and the mutex guards the counters and the flag between them.
  explicit HeldResolver(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {
    platform_testing::SetResolverHook([this](const std::string&, std::vector<std::string>* out) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++asked_;
      // Waiting gives up the mutex, so a second look-up can enter and be counted while the first
      // is held. Once open_ is set, later ones pass straight through.
      released_.wait(lock, [this] { return open_; });
      *out = addresses_;
      ++answered_;
      // This wakes the destructor, which waits on the same condition variable for answered_ to
      // catch up with asked_.
      released_.notify_all();
      return true;
    });
  }
  // Every look-up it holds has left it before it goes.
  ~HeldResolver() {
    // The order matters: held look-ups must be let go before they can count as answered, and the
    // hook is removed before the wait so that no new caller enters. The hook uses this object's
    // members, so they have to outlive the callers inside it; the wait is bounded at 5 s.
    Release();
    platform_testing::SetResolverHook(nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, std::chrono::seconds(5), [this] { return answered_ == asked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  // Counts look-ups begun, including those still held, so a test can tell that one is hanging.
  int Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  std::vector<std::string> addresses_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  int asked_ = 0;
  int answered_ = 0;
};

enum Stall { kNeverSpeaks, kStopsAfterUser, kLookupNeverAnswers };

struct DeadlineCase {
  const char* name;
  Stall stall;
  // The lines the server must have received by the end of the test.
  std::vector<std::string> received;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class Deadline : public AppTestWithParam<DeadlineCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(Deadline, EndsTheCheckWithNoAnswerFromTheServer) {
  const DeadlineCase& c = GetParam();
  Pop3Script script = GoodScript(3);
  // Without a greeting entry the server accepts the connection and says nothing; without "USER" it
  // reads that command and leaves it unanswered, so PASS is never sent.
  if (c.stall == kNeverSpeaks) script.erase(kGreeting);
  if (c.stall == kStopsAfterUser) script.erase("USER");
  Pop3Server server(script);
  HeldResolver resolver({"127.0.0.1"});
  PointAt(c.stall == kLookupNeverAnswers ? "mail.example" : "127.0.0.1", server.Port());
  App.CheckDeadlineMs = kShortDeadlineMs;

  auto started = std::chrono::steady_clock::now();
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_NETERROR; }, 3000)) << Log();
  auto took = std::chrono::steady_clock::now() - started;
  // With 300 ms set, the end must fall from 300 ms up to but not including 1300 ms: neither early
  // nor left to a longer timeout.
  EXPECT_GE(took, std::chrono::milliseconds(kShortDeadlineMs));
  EXPECT_LT(took, std::chrono::milliseconds(kShortDeadlineMs + 1000));
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  No answer from the server. WSA Error: 10060 ");
  EXPECT_EQ(check.boxes, std::vector<std::string>{kNoAnswer});
  EXPECT_TRUE(SessionEnded());
  EXPECT_EQ(App.Sessions[0].Step, 0);
  EXPECT_TRUE(LoggedInOrder(Log(), {"Resolve host name ", kNoAnswer}));
  // In the look-up case no socket was ever opened, so there is no close for the server to see.
  if (c.stall != kLookupNeverAnswers) {
    EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient() == 1; })) << "the socket is closed";
  }

  // The late answer of the look-up belongs to a check that is over: nothing connects.
  resolver.Release();
  // A condition that is never true makes WaitFor run for its full 200 ms, time enough for a wrong
  // late connect to show.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(server.Lines(), c.received);
  EXPECT_EQ(server.Connections(), c.stall == kLookupNeverAnswers ? 0 : 1);
  // The released answer must not raise a second box either.
  EXPECT_EQ(check.boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stalls, Deadline,
                         ::testing::Values(DeadlineCase{"ServerNeverSpeaks", kNeverSpeaks, {}},
                                           DeadlineCase{"ServerStopsAfterUser", kStopsAfterUser, {"USER bob\r\n"}},
                                           DeadlineCase{"LookupNeverAnswers", kLookupNeverAnswers, {}}),
                         test_support::CaseName());

TEST_F(CheckTest, DeadlineAfterTheResultEndsTheSessionQuietly) {
  Pop3Server server([] {
    Pop3Script script = GoodScript(2);
    // The count has arrived by the time QUIT is sent, so the deadline falls in a session whose
    // result is already on show.
    script.erase("QUIT");
    return script;
  }());
  PointAt("127.0.0.1", server.Port());
  App.CheckDeadlineMs = kShortDeadlineMs;
  StartCheck();
  // A full dialogue is five lines: USER, PASS, STAT, UIDL and QUIT.
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 5; }));
  ASSERT_TRUE(WaitFor(SessionEnded, 2000));
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient() == 1; }));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_TRUE(check.boxes.empty());
}

TEST_F(CheckTest, WhileTheLookupHangsAClickOnTheFaceStartsTheNextCheck) {
  HeldResolver resolver({"127.0.0.1"});
  PointAt("mail.example", 110);
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return resolver.Asked() == 1; }));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_CHECKING);

  // The loop runs the click timer and the check it posts while the first look-up still waits.
  PostMessageA(App.MainWindow, WM_TRAYICON, TRAY_ID, WM_LBUTTONDOWN);
  EXPECT_TRUE(WaitFor([&] { return resolver.Asked() == 2; }, 2000)) << "a second check asked the name service";
  // One for the hanging check and one for the click's.
  EXPECT_EQ(App.CheckSerial, 2);

  // Both answers come; only the second check's is used.
  resolver.Release();
  // Resolving must be back at 0 as well as the error face showing, so the log is not read while a
  // look-up is still marked as under way.
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Resolving == 0 && platform_testing::Tray().icon == IDI_NETERROR; }));
  EXPECT_TRUE(LoggedInOrder(Log(), {"Resolve host name mail.example:110\n", "Resolve host name mail.example:110\n",
                                    "connect\n", "Error:  Failed connect."}));
  // Searches again from one character past the first "connect\n"; npos means there is no second.
  EXPECT_EQ(Log().find("connect\n", Log().find("connect\n") + 1), std::string::npos) << "one connect only";
}

struct UnsendableCase {
  const char* name;
  const char* user;
  const char* password;
  const char* text;
};

void PrintTo(const UnsendableCase& c, std::ostream* os) { *os << c.name; }

class Unsendable : public AppTestWithParam<UnsendableCase> {
 protected:
  CheckSetup check{*this};
};

const char kLineBreak[] = "Error:  User name or password holds a line break.\n";

TEST_P(Unsendable, NeverReachesTheServer) {
  const UnsendableCase& c = GetParam();
  Pop3Server server(GoodScript(3));
  PointAt("127.0.0.1", server.Port());
  // Copied through "%s" so that the line breaks, and any percent sign in a later case, arrive
  // unchanged.
  snprintf(App.Accounts[0].User, sizeof App.Accounts[0].User, "%s", c.user);
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "%s", c.password);
  StartCheck();
  // Gives a connection 200 ms to appear, since its absence cannot be waited for directly.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(check.boxes, std::vector<std::string>{c.text});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  // No deadline may be left running for a check that was turned down before it connected.
  EXPECT_EQ(App.Sessions[0].DeadlineTimer, 0u);
  EXPECT_TRUE(SessionEnded());
}

// POP3 commands end at a line break, so "x\r\nDELE 1" sent after PASS would arrive as two
// commands, PASS x and DELE 1. A lone LF or a lone CR is turned down in the same way, in either
// field.
INSTANTIATE_TEST_SUITE_P(Credentials, Unsendable,
                         ::testing::Values(UnsendableCase{"PasswordWithCrLfCommand", "bob", "x\r\nDELE 1", kLineBreak},
                                           UnsendableCase{"PasswordWithLf", "bob", "x\nDELE 1", kLineBreak},
                                           UnsendableCase{"UserWithCr", "bob\rDELE 1", "secret", kLineBreak}),
                         test_support::CaseName());

}  // namespace
