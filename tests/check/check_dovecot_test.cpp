// The program in this process against a real Dovecot: a refused login, and IPv6 by address and by name.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "testing.h"
#include "ui/dialog_driver.h"

namespace {

// Runs checks of the in-process program against a Dovecot started for the test, judging them by
// the tray face, the recorded boxes and the log. The server comes up first because its port goes
// into account 0; StartCheck follows, and WaitFor runs until the tray shows the outcome. Where the
// account holds a host name, a resolver hook set before the check supplies its addresses. The
// mailbox matches the bob and secret login that CheckSetup fills in, and its 3 is the count looked
// for in the log as "+OK 3 ". The last test needs no server, as both addresses must fail.
const std::vector<Mailbox> kMailboxes = {{"bob", "secret", 3}};

class DovecotCheck : public CheckTest {
 protected:
  // Has to return void, since ASSERT_TRUE leaves the enclosing function with a plain return.
  void StartServer(const std::string& address) {
    server = std::make_unique<Dovecot>(kMailboxes, address);
    std::string why;
    ASSERT_TRUE(server->Started(&why)) << why;
  }
  std::unique_ptr<Dovecot> server;
};

TEST_F(DovecotCheck, AWrongPasswordShowsLoginRefusedWithDovecotsWordsAtOnceAndSettingsOpensRightAfter) {
  StartServer("127.0.0.1");
  PointAt("127.0.0.1", server->Port());
  // Replaces the password CheckSetup stored; the user stays bob, so the refusal comes at PASS.
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "wrong");
  const std::string refusal = "Error:  Login refused.\n-ERR [AUTH] Authentication failed.\n";

  auto started = std::chrono::steady_clock::now();
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_NETERROR; }, 3000)) << Log();
  // The wait above allows 3 s, so a refusal that comes late fails here on its time and not as a
  // missing face.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(check.boxes, std::vector<std::string>{refusal});
  // The tip is the box's text with each line break turned into a space, which is why it ends in
  // one.
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  Login refused. -ERR [AUTH] Authentication failed. ");
  // The log must show QUIT before the error text: the session takes its leave of the server first
  // and reports afterwards.
  EXPECT_TRUE(LoggedInOrder(Log(), {"send PASS\r\n", "recv: -ERR [AUTH]", "send QUIT\r\n", refusal}));
  EXPECT_TRUE(SessionEnded());

  bool opened = false;
  // The handler goes in before the command is sent, and its Cancel click ends the dialog without
  // saving.
  auto ran = ui_tests::WhenDialogOpens(
      [&](const ui_tests::Dialog& d) {
        opened = true;
        d.Click(IDCANCEL);
      },
      nullptr, 2000);
  ui_tests::Command(IDM_SETTINGS);
  EXPECT_TRUE(opened) << "Settings opens right after the refusal";
}

struct Ipv6Case {
  const char* name;
  const char* address;
};

void PrintTo(const Ipv6Case& c, std::ostream* os) { *os << c.name; }

class Ipv6Check : public ::testing::TestWithParam<Ipv6Case>, public AppFixture {
 protected:
  // Members are built after base classes, so the AppFixture part of *this is complete when
  // CheckSetup starts the program through it.
  CheckSetup check{*this};
};

TEST_P(Ipv6Check, ReachesDovecotOnTheIpv6Loopback) {
  Dovecot server(kMailboxes, "::1");
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  // Only a name the test's own name service knows, and only as ::1.
  platform_testing::SetResolverHook([](const std::string& name, std::vector<std::string>* addresses) {
    // Any other name gets false, a failed look-up, so a wrongly spelt or altered name cannot reach
    // the server by another way.
    if (name != "v6only.test") return false;
    *addresses = {"::1"};
    return true;
  });
  PointAt(GetParam().address, server.Port());
  StartCheck();
  // Both conditions are needed: the mail face can show while QUIT is still unanswered, and
  // "Disconnecting" is looked for in the log below.
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_MAIL && SessionEnded(); }, 5000)) << Log();
  EXPECT_TRUE(check.boxes.empty());
  EXPECT_TRUE(LoggedInOrder(Log(), {"Connected.\n", "recv: +OK Dovecot", "recv: +OK 3 ", "Disconnecting\n"}));
}

// One server, three spellings of its address; the brackets must be stripped before the connect,
// and the name goes through the hook.
INSTANTIATE_TEST_SUITE_P(Addresses, Ipv6Check,
                         ::testing::Values(Ipv6Case{"Literal", "::1"}, Ipv6Case{"InBrackets", "[::1]"},
                                           Ipv6Case{"NameWithOnlyAnIpv6Address", "v6only.test"}),
                         test_support::CaseName());

TEST_F(DovecotCheck, ANameWithSeveralAddressesIsTriedAddressByAddressEachFailureLogged) {
  StartServer("127.0.0.1");
  // Nothing listens on ::1 at Dovecot's port: the first address is refused, the second answers.
  platform_testing::SetResolverHook([](const std::string&, std::vector<std::string>* addresses) {
    *addresses = {"::1", "127.0.0.1"};
    // The answer is the same for whatever name is asked, and the order of the list is the order in
    // which the addresses are tried.
    return true;
  });
  PointAt("two.test", server->Port());
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_MAIL && SessionEnded(); }, 5000)) << Log();
  EXPECT_TRUE(check.boxes.empty());
  // The second "connect\n" is searched for after the ::1 failure, so one connect entry cannot
  // satisfy both. 10061 is the Winsock code for a refused connection.
  EXPECT_TRUE(LoggedInOrder(Log(), {"connect\n", "Address ::1: Failed connect. WSA Error: 10061\n", "connect\n",
                                    "Connected.\n", "recv: +OK 3 "}));
}

TEST_F(CheckTest, WhenEveryAddressFailsTheLastFailureIsReported) {
  platform_testing::SetResolverHook([](const std::string&, std::vector<std::string>* addresses) {
    *addresses = {"::1", "127.0.0.1"};
    return true;
  });
  PointAt("two.test", 1);  // nothing listens on port 1
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_NETERROR; })) << Log();
  // Two addresses fail but one box appears; the lines that name an address go to the log alone.
  EXPECT_EQ(check.boxes, std::vector<std::string>{"Error:  Failed connect.\nWSA Error: 10061\n"});
  EXPECT_TRUE(LoggedInOrder(
      Log(), {"Address ::1: Failed connect. WSA Error: 10061\n",
              "Address 127.0.0.1: Failed connect. WSA Error: 10061\n", "Error:  Failed connect.\nWSA Error: 10061\n"}));
}

}  // namespace
