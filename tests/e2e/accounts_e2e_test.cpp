// The real executable watching several accounts: three Dovecot users and a scripted server that stalls.
#include "support/regex.h"
// (first, and kept apart from the others: see there)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "support/app_fixture.h"
#include "support/dovecot.h"
#include "support/pop3_server.h"
#include "support/program_process.h"

namespace {

using test_support::Pop3Server;
using test_support::Write;

void PutAccount(const TempStore& store, const std::string& prefix, const std::string& name, const std::string& user,
                const std::string& password, int port) {
  store.Put(prefix + "POPAddress", "127.0.0.1");
  store.Put(prefix + "Port", std::to_string(port));
  store.Put(prefix + "User", user);
  store.Put(prefix + "Password", password);
  store.Put(prefix + "Name", name);
}

TEST(AccountsE2e, EveryAccountIsCheckedAtOnceAndAStalledOneDelaysNoOther) {
  Dovecot dovecot({{"bob", "secret", 3}, {"ann", "hidden pass", 0}, {"eve", "right", 2}});
  std::string why;
  ASSERT_TRUE(dovecot.Started(&why)) << why;
  Pop3Server stalling({{test_support::kGreeting, {Write("+OK ready\r\n")}}, {"USER", {Write("+OK\r\n")}}});
  TempStore store;
  store.Put("Logging", "on");
  PutAccount(store, "", "Work", "bob", "secret", dovecot.Port());
  PutAccount(store, "Accounts/2/", "Home", "ann", "hidden pass", dovecot.Port());
  PutAccount(store, "Accounts/3/", "Old", "eve", "right", dovecot.Port());
  PutAccount(store, "Accounts/4/", "Slow", "sam", "stuck", stalling.Port());
  ProgramProcess::Env env;
  // The deadline's 60 s of program time are 6 s here.
  env.set["LD_PRELOAD"] = "/usr/$LIB/faketime/libfaketime.so.1";
  env.set["FAKETIME"] = "+0 x10";
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.set["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  ProgramProcess program(store, env);

  const std::string time = "Tindrell - (1[0-2]|[1-9]):[0-5][0-9] (AM|PM)";
  ASSERT_TRUE(program.WaitForLine("tray: 10017 Connecting to POP"));
  auto connecting = std::chrono::steady_clock::now();
  // The three results come in any order, each its own tray line; the last of them lists all three.
  std::regex shown("tray: 10014 " + time + " Work: 3 Home: 0 Old: 2 Slow: checking");
  auto shownYet = [&] {
    for (const std::string& line : program.Lines())
      if (std::regex_match(line, shown)) return true;
    return false;
  };
  while (!shownYet() && std::chrono::steady_clock::now() - connecting < std::chrono::seconds(5))
    program.WaitForLine("\n", 100);  // no line holds one: this only reads what came
  // Shown while the stalled one still says checking: its deadline delayed none of them.
  ASSERT_TRUE(shownYet()) << ::testing::PrintToString(program.Lines());

  ASSERT_TRUE(program.WaitForLine("Slow: error", 15000)) << program.Log();
  EXPECT_TRUE(std::regex_match(program.Lines().back(),
                               std::regex("tray: 10014 " + time + " Work: 3 Home: 0 Old: 2 Slow: error")))
      << program.Lines().back();
  std::string log = program.Log();
  for (const char* name : {"Work", "Home", "Old"})
    EXPECT_NE(log.find("[" + std::string(name) + "] send STAT\r\n"), std::string::npos) << name << "\n" << log;
  EXPECT_NE(log.find("[Slow] Error:  No answer from the server.\nWSA Error: 10060\n"), std::string::npos) << log;
  EXPECT_EQ(stalling.Lines(), (std::vector<std::string>{"USER sam\r\n", "PASS stuck\r\n"}));
  for (const char* secret : {"secret", "hidden pass", "right", "stuck"}) EXPECT_EQ(log.find(secret), std::string::npos);

  program.Signal(SIGTERM);
  int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
