// The real executable against Dovecot on the IPv6 loopback: by address, and by a name that has only that address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/private_names.h"
#include "support/program_process.h"

namespace {

// Runs the whole path from a stored account to the waiting-mail line against a Dovecot that
// listens on ::1 alone, once for each way of writing the address. The name case starts the program
// through a wrapper that gives it its own host names, and is skipped where that cannot be set up.
// Every case ends with SIGTERM and a clean exit.
struct Ipv6Case {
  const char* name;
  const char* address;
  bool privateHosts;  // the name comes from the program's own /etc/hosts
};

void PrintTo(const Ipv6Case& c, std::ostream* os) { *os << c.name; }

class Ipv6E2e : public ::testing::TestWithParam<Ipv6Case> {};

TEST_P(Ipv6E2e, ChecksDovecotOnTheIpv6Loopback) {
  const Ipv6Case& c = GetParam();
  // v6only.test has no IPv4 line, so a lookup that asks for IPv4 alone finds nothing.
  PrivateNames names("127.0.0.1 localhost\n::1 v6only.test\n");
  if (c.privateHosts && !names.Why().empty()) GTEST_SKIP() << names.Why();
  // The 2 is the number of messages the console line must report.
  Dovecot server({{"bob", "secret", 2}}, "::1");
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  TempStore store;
  store.PutAccount(c.address, server.Port());
  ProgramProcess::Env env;
  if (c.privateHosts) env.wrapper = names.Wrapper();
  ProgramProcess program(store, env);

  ASSERT_TRUE(program.WaitForLine("tray: 10014 ")) << program.Log();
  EXPECT_NE(program.Lines().back().find(" - 2 messages waiting"), std::string::npos) << program.Lines().back();
  // The mail line can come before the session is over. Waiting for the log entry keeps the signal
  // from cutting the check short.
  ASSERT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting\n") != std::string::npos; })) << program.Log();
  program.Signal(SIGTERM);
  int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Ipv6E2e,
                         ::testing::Values(Ipv6Case{"Literal", "::1", false}, Ipv6Case{"InBrackets", "[::1]", false},
                                           Ipv6Case{"NameWithOnlyAnAaaaRecord", "v6only.test", true}),
                         test_support::CaseName());

}  // namespace
