// The real executable in a network namespace the test made, its server (a scripted one, or Dovecot) in a
// second one behind a veth pair: the network's going ends a check with "No network connection.", its
// return brings a check with no timer tick, a burst of changes brings one: over rtnetlink, and through a
// fake NetworkManager on a private system bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "res/resource.h"
#include "support/app_fixture.h"
#include "support/dovecot.h"
#include "support/fake_network_manager.h"
#include "support/net_namespaces.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/system_bus.h"

using namespace test_support;

namespace {

const std::string kChecking = "tray: " + std::to_string(IDI_CHECKING) + " Connecting to POP";
const std::string kMailFace = "tray: " + std::to_string(IDI_MAIL) + " ";
const std::string kNoNetwork = "tray: " + std::to_string(IDI_NETERROR) + " Error:  No network connection.";

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// Reads the program's lines, and lets this process answer on the bus, until n of them hold text.
bool WaitForLines(ProgramProcess& program, const std::string& text, size_t n, int timeoutMs) {
  return WaitFor(
      [&] {
        program.WaitForLine("\n", 10);  // no line holds its own end: this only reads
        return Count(program.Lines(), text) >= n;
      },
      timeoutMs);
}

// A greeting that waits for Release(), then a complete exchange with two messages.
Pop3Script HeldGreeting() {
  Pop3Script script = GoodScript(2);
  script[kGreeting].insert(script[kGreeting].begin(), Hold());
  return script;
}

class NetworkE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pair_.Ready()) GTEST_SKIP() << pair_.Why();
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not come up";
  }
  void TearDown() override {
    if (!program_) return;
    program_->Signal(SIGTERM);
    int status = program_->WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // In the server's namespace, on its address.
  void StartScriptedServer(Pop3Script script) {
    InNamespace inside(pair_.Server());
    ASSERT_TRUE(inside.Entered());
    scripted_ = std::make_unique<Pop3Server>(std::move(script), VethPair::kServerAddress);
    port_ = scripted_->Port();
  }
  void StartDovecot() {
    InNamespace inside(pair_.Server());
    ASSERT_TRUE(inside.Entered());
    dovecot_ = std::make_unique<Dovecot>(std::vector<Mailbox>{{"bob", "secret", 2}}, VethPair::kServerAddress);
    std::string why;
    ASSERT_TRUE(dovecot_->Started(&why)) << why;
    port_ = dovecot_->Port();
  }
  // The program in the host's namespace, on the private system bus, with an interval whose tick never
  // comes during a test.
  void StartProgram() {
    store_.Put("POPAddress", VethPair::kServerAddress);
    store_.Put("Port", std::to_string(port_));
    store_.Put("User", "bob");
    store_.Put("Password", "secret");
    store_.Put("Logging", "on");
    store_.Put("Interval", "60");
    ProgramProcess::Env env;
    env.set["DBUS_SYSTEM_BUS_ADDRESS"] = bus_.Address();
    InNamespace inside(pair_.Host());
    ASSERT_TRUE(inside.Entered());
    program_ = std::make_unique<ProgramProcess>(store_, env);
  }
  bool TakeLinkDown() { return pair_.HostIp({"link", "set", "wan0", "down"}); }
  bool BringLinkUp() {
    return pair_.HostIp({"link", "set", "wan0", "up"}) &&
           pair_.HostIp({"route", "add", "default", "via", VethPair::kServerAddress});
  }

  VethPair pair_;
  PrivateSystemBus bus_;
  TempStore store_;
  std::unique_ptr<Pop3Server> scripted_;
  std::unique_ptr<Dovecot> dovecot_;
  int port_ = 0;
  std::unique_ptr<ProgramProcess> program_;
};

TEST_F(NetworkE2e, TheLinksGoingEndsAStalledCheckWithNoNetworkWithinASecond) {
  StartScriptedServer(HeldGreeting());
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return scripted_->Connections() == 1; }, 5000)) << program_->Log();
  ASSERT_TRUE(TakeLinkDown());
  EXPECT_TRUE(WaitForLines(*program_, kNoNetwork, 1, 1000)) << program_->Log();
  EXPECT_EQ(program_->Log().find("WSA Error"), std::string::npos) << program_->Log();
}

TEST_F(NetworkE2e, TheNetworksReturnBringsACheckWithinThreeSecondsAndTheMailFace) {
  StartDovecot();
  ASSERT_TRUE(TakeLinkDown());
  StartProgram();
  // The first check finds no way to the server.
  ASSERT_TRUE(WaitForLines(*program_, kNoNetwork, 1, 5000)) << program_->Log();
  ASSERT_TRUE(BringLinkUp());
  EXPECT_TRUE(WaitForLines(*program_, kChecking, 2, 3000)) << program_->Log();
  EXPECT_TRUE(WaitForLines(*program_, kMailFace, 1, 5000)) << program_->Log();
}

TEST_F(NetworkE2e, ABurstOfTenChangesBringsOneCheck) {
  StartDovecot();
  StartProgram();
  ASSERT_TRUE(WaitForLines(*program_, kMailFace, 1, 5000)) << program_->Log();
  for (int i = 0; i < 10; ++i) {
    const char* gateway = i % 2 == 0 ? "198.18.0.3" : VethPair::kServerAddress;
    ASSERT_TRUE(pair_.HostIp({"route", "replace", "default", "via", gateway}));
  }
  ASSERT_TRUE(WaitForLines(*program_, kMailFace, 2, 5000)) << program_->Log();
  // Longer than the quiet time once more: a second check of the burst would have come by now.
  WaitForLines(*program_, kChecking, 3, 3000);
  EXPECT_EQ(Count(program_->Lines(), kChecking), 2u) << program_->Log();
}

TEST_F(NetworkE2e, NetworkManagerAsleepEndsAStalledCheckAndConnectedBringsACheck) {
  FakeNetworkManager manager(bus_.Address(), kNmConnectedGlobal);
  ASSERT_TRUE(manager.Ready());
  StartScriptedServer(HeldGreeting());
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return scripted_->Connections() == 1; }, 5000)) << program_->Log();
  // The program's matches on the bus may still be on their way: the state is told again, a bounded few times.
  bool ended = false;
  for (int i = 0; i < 5 && !ended; ++i) {
    ASSERT_TRUE(manager.SetState(kNmAsleep));
    ended = WaitForLines(*program_, kNoNetwork, 1, 1000);
  }
  ASSERT_TRUE(ended) << program_->Log();
  EXPECT_EQ(program_->Log().find("WSA Error"), std::string::npos) << program_->Log();

  ASSERT_TRUE(WaitFor([&] { return scripted_->ClosedByClient() == 1; }));
  scripted_->Release();  // for the next connection's greeting
  ASSERT_TRUE(manager.SetState(kNmConnectedGlobal, true));
  EXPECT_TRUE(WaitForLines(*program_, kChecking, 2, 3000)) << program_->Log();
  EXPECT_TRUE(WaitForLines(*program_, kMailFace, 1, 5000)) << program_->Log();
}

TEST_F(NetworkE2e, ABurstOfTenNetworkManagerStatesBringsOneCheck) {
  FakeNetworkManager manager(bus_.Address(), kNmConnectedGlobal);
  ASSERT_TRUE(manager.Ready());
  StartDovecot();
  StartProgram();
  ASSERT_TRUE(WaitForLines(*program_, kMailFace, 1, 5000)) << program_->Log();
  // The program's matches may still be on their way: a lost state tells nothing, a told one starts the wait.
  bool told = false;
  for (int i = 0; i < 5 && !told; ++i) {
    ASSERT_TRUE(manager.SetState(kNmDisconnected));
    told = WaitFor([&] { return program_->Log().find("Network change: no way out") != std::string::npos; }, 1000);
  }
  ASSERT_TRUE(told) << program_->Log();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(manager.SetState(i % 2 == 1 ? kNmConnectedGlobal : kNmDisconnected));
  ASSERT_TRUE(WaitForLines(*program_, kMailFace, 2, 5000)) << program_->Log();
  WaitForLines(*program_, kChecking, 3, 3000);
  EXPECT_EQ(Count(program_->Lines(), kChecking), 2u) << program_->Log();
}

}  // namespace
