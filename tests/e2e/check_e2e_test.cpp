// The real executable, headless, checking a real Dovecot: the faces it prints, its log, its exit.
#include "support/regex.h"
// (first, and kept apart from the others: see there)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "faults/proc_fds.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/program_process.h"

namespace {

// googletest runs the suite set-up and tear-down once for each suite, so CheckE2e and
// CheckE2eCount each start a Dovecot of their own through the same static pointer, and the tests
// within a suite share it.
class CheckE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<Dovecot>(
        std::vector<Mailbox>{{"bob", "secret", 3}, {"ann", "hidden pass", 0}, {"eve", "right", 2}});
  }
  static void TearDownTestSuite() { server.reset(); }
  // A fatal failure here skips the test body, so a server that did not start is reported with its
  // reason instead of as a timeout.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server->Started(&why)) << why;
  }

  // A store pointing at the server; the password is stored as plain text, which still loads.
  void Point(TempStore& store, const std::string& user, const std::string& password) {
    store.Put("POPAddress", "127.0.0.1");
    store.Put("Port", std::to_string(server->Port()));
    store.Put("User", user);
    store.Put("Password", password);
    store.Put("Logging", "on");
  }

  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asserted first; a
  // program killed by the signal fails there.
  static void ExpectExitsOnSigterm(ProgramProcess& program) {
    program.Signal(SIGTERM);
    int status = program.WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  static std::unique_ptr<Dovecot> server;
};

std::unique_ptr<Dovecot> CheckE2e::server;

struct MailboxCase {
  const char* name;
  const char* user;
  const char* password;
  int count;
  // The number printed after "tray: " with the result: 10014 for three messages, 10015 for none.
  int icon;
};

// CheckE2e is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CheckE2eCount : public CheckE2e, public ::testing::WithParamInterface<MailboxCase> {};

TEST_P(CheckE2eCount, ShowsTheCountAndLogsTheWholeExchangeWithThePasswordHidden) {
  const MailboxCase& c = GetParam();
  TempStore store;
  Point(store, c.user, c.password);
  ProgramProcess program(store, KeepDumpable());

  ASSERT_TRUE(program.WaitForLine("messages waiting")) << program.Log();
  const std::vector<std::string>& lines = program.Lines();
  // Keeps the index size() - 2 below from wrapping around on a short list.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "tray: 10017 Connecting to POP");
  // The whole line must match, with no leading zero on the hour: "tray: 10014 Tindrell - 9:05:07
  // AM - 3 messages waiting".
  std::regex result("tray: " + std::to_string(c.icon) + " Tindrell - (1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9] (AM|PM) - " +
                    std::to_string(c.count) + " messages waiting");
  EXPECT_TRUE(std::regex_match(lines.back(), result)) << lines.back();

  // The count is shown before the QUIT exchange ends, so the log is copied only once its closing
  // line is there.
  ASSERT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting\n") != std::string::npos; }));
  std::string log = program.Log();
  // PASS is expected with nothing after it. The space after the count keeps 3 from matching a
  // reply of 30.
  std::vector<std::string> exchange = {"Resolve host name 127.0.0.1:" + std::to_string(server->Port()) + "\n",
                                       "connect\n", "Wait for FD_CONNECT\n", "Connected.\n", "OnFDRead\n",
                                       "recv: +OK Dovecot", "send USER " + std::string(c.user) + "\r\n",
                                       "recv: +OK\r\n", "send PASS\r\n", "recv: +OK Logged in.\r\n",
                                       "send STAT\r\n", "recv: +OK " + std::to_string(c.count) + " ",
                                       "send QUIT\r\n", "recv: +OK Logging out", "Disconnecting\n"};
  // Each search starts where the last match ended, so the texts must come in this order, though
  // other output may stand between them.
  size_t from = 0;
  for (const std::string& text : exchange) {
    size_t at = log.find(text, from);
    ASSERT_NE(at, std::string::npos) << "missing in order: " << text << "\n" << log;
    from = at + text.size();
  }
  EXPECT_EQ(log.find(c.password), std::string::npos) << log;
  EXPECT_TRUE(WaitFor([&] { return OpenSockets(program.Pid()) == 0; })) << "the session's socket is closed";
  ExpectExitsOnSigterm(program);
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, CheckE2eCount,
                         ::testing::Values(MailboxCase{"ThreeMessages", "bob", "secret", 3, 10014},
                                           MailboxCase{"Empty", "ann", "hidden pass", 0, 10015}),
                         test_support::CaseName());

TEST_F(CheckE2e, AWrongPasswordShowsLoginRefusedWithDovecotsWordsWithinASecond) {
  TempStore store;
  // The mailbox exists with the password "right", so only the password is at fault.
  Point(store, "eve", "wrong");
  store.Put("ErrorMessages", "on");
  ProgramProcess program(store, KeepDumpable());
  ASSERT_TRUE(program.WaitForLine("tray: 10017 Connecting to POP"));
  // Timing starts at the connecting line, which leaves out program start-up. The wait below allows
  // 3 s, so an answer after 2 s fails the one-second check rather than the wait.
  auto connecting = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.WaitForLine("box: Tindrell: Error:  Login refused. -ERR [AUTH] Authentication failed.", 3000))
      << program.Log();
  EXPECT_LT(std::chrono::steady_clock::now() - connecting, std::chrono::seconds(1));
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  Login refused. -ERR [AUTH] Authentication"));
  // Copied without a further wait: QUIT must already be logged when the tray shows the error.
  std::string log = program.Log();
  EXPECT_NE(log.find("send QUIT\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("send STAT"), std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return OpenSockets(program.Pid()) == 0; })) << "the session's socket is closed";
  ExpectExitsOnSigterm(program);
}

}  // namespace
