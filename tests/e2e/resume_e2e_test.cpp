// The real executable on a private system bus: logind's wake-up signal starts a check, its sleep signal none
// and ends an open session with no error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "res/resource.h"
#include "support/app_fixture.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/system_bus.h"

using namespace test_support;

namespace {

// The baseline is one finished check, so the server's connection count tells the outcome: still 1
// after the sleep signal, 2 after the wake-up.
TEST(ResumeE2e, WakingUpStartsACheckWithinASecond) {
  PrivateSystemBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not come up";
  Pop3Server server(GoodScript(3));
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("Logging", "on");
  ProgramProcess::Env env;
  env.set["DBUS_SYSTEM_BUS_ADDRESS"] = bus.Address();
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine("tray: 10014 "));
  // The first session must be over before the sleep signal, which would otherwise meet an open
  // session, the case the next test covers.
  ASSERT_TRUE(WaitFor([&] { return server.ClosedByServer() == 1; }));

  ASSERT_TRUE(bus.EmitPrepareForSleep(true));
  // The condition is meant to stay false, so a passing run spends the full 500 ms here.
  EXPECT_FALSE(WaitFor([&] { return server.Connections() > 1; }, 500)) << "no check on the way to sleep";

  // The program's match on the bus may still be on its way: the wake-up is told again, a bounded few times.
  bool checked = false;
  // The loop stops at the first wake-up that brings the second connection, so at most five signals
  // are sent, each given 1000 ms.
  for (int i = 0; i < 5 && !checked; ++i) {
    ASSERT_TRUE(bus.EmitPrepareForSleep(false));
    checked = WaitFor([&] { return server.Connections() == 2; }, 1000);
  }
  EXPECT_TRUE(checked) << program.Log();
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByServer() == 2; })) << "the check ran to its end";

  program.Signal(SIGTERM);
  int status = program.WaitExit();
  // WIFEXITED is false for a process killed by a signal, so the program has to handle SIGTERM and
  // exit by itself.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ResumeE2e, GoingToSleepEndsAStalledSessionQuietlyAndWakingUpChecks) {
  PrivateSystemBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not come up";
  Pop3Script script = GoodScript(2);
  // The hold stands before the greeting, so the program connects and then waits for a first line
  // that does not come.
  script[kGreeting].insert(script[kGreeting].begin(), Hold());
  Pop3Server server(script);
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("Logging", "on");
  // With error boxes on, an error from the cut session would show as a "box: " line, which the
  // loop at the end rejects.
  store.Put("ErrorMessages", "on");
  ProgramProcess::Env env;
  env.set["DBUS_SYSTEM_BUS_ADDRESS"] = bus.Address();
  ProgramProcess program(store, env);
  ASSERT_TRUE(WaitFor([&] { return server.Connections() == 1; }));

  bool ended = false;
  for (int i = 0; i < 5 && !ended; ++i) {
    ASSERT_TRUE(bus.EmitPrepareForSleep(true));
    // Counting closes by the client shows that the program ended the session; the server is still
    // holding its greeting.
    ended = WaitFor([&] { return server.ClosedByClient() == 1; }, 1000);
  }
  ASSERT_TRUE(ended) << program.Log();
  EXPECT_NE(program.Log().find("Suspend: session ended"), std::string::npos) << program.Log();

  server.Release();  // the next connection's greeting
  bool checked = false;
  for (int i = 0; i < 5 && !checked; ++i) {
    ASSERT_TRUE(bus.EmitPrepareForSleep(false));
    checked = WaitFor([&] { return server.Connections() == 2; }, 1000);
  }
  ASSERT_TRUE(checked) << program.Log();
  // The first session never got past the greeting, so the mail icon can only come from the check
  // after waking.
  EXPECT_TRUE(program.WaitForLine("tray: " + std::to_string(IDI_MAIL) + " ")) << program.Log();
  for (const std::string& line : program.Lines()) {
    EXPECT_EQ(line.find("tray: " + std::to_string(IDI_NETERROR)), std::string::npos) << line;
    EXPECT_EQ(line.find("box: "), std::string::npos) << line;
  }

  program.Signal(SIGTERM);
  int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
