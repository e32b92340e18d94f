// The real program while its server's name is looked up from a name server that never answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "support/app_fixture.h"
#include "support/private_names.h"
#include "support/program_process.h"

namespace {

// Runs the real program against a host name whose look-up gets no reply. It waits for the log to
// show the look-up begun, since a missing error face would prove nothing before that. Half a
// second without the face follows, and then SIGTERM must end the program with status 0 within a
// second, so the pending look-up may not delay the signal.
TEST(LookupStall, ANameServerThatNeverAnswersLeavesTheProgramAnsweringAndSigtermEndsItAtOnce) {
  PrivateNames names("127.0.0.1 localhost\n");
  // A non-empty Why() skips the test instead of failing it.
  if (!names.Why().empty()) GTEST_SKIP() << names.Why();
  TempStore store;
  store.Put("POPAddress", "mail.slow.example");
  store.Put("Logging", "on");
  ProgramProcess::Env env;
  env.wrapper = names.Wrapper();
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine("tray: 10017 Connecting to POP"));
  ASSERT_TRUE(WaitFor([&] {
    return program.Log().find("Resolve host name mail.slow.example:110\n") != std::string::npos;
  })) << program.Log();
  EXPECT_FALSE(program.WaitForLine("tray: 10016", 500)) << "still looking the name up";

  auto asked = std::chrono::steady_clock::now();
  program.Signal(SIGTERM);
  int status = program.WaitExit(1000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
  EXPECT_NE(program.Log().find("Tindrell shutting down.\n"), std::string::npos);
}

}  // namespace
