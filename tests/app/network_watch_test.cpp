// The program's side of the network watch in this process: the quiet change starts every account's
// session, and a retry tries only its own account again.
#include "app/network_watch.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/pop3_server.h"
#include "testing.h"
#include "ui/tray_gestures.h"

using namespace test_support;

namespace {

// Gives two accounts a local POP3 server each, then calls OnTimer directly with timer identifiers.
// The servers' own counts tell which accounts were checked: a finished session shows in
// ClosedByServer, an untouched account in having no connections. The servers are members, so they
// exist and have their ports before SetUp copies those into the accounts.
class TwoAccounts : public CheckTest {
 protected:
  void SetUp() override {
    App.AccountCount = 2;
    for (int i = 0; i < 2; ++i) {
      Pop3Server& server = i == 0 ? first : second;
      snprintf(App.Accounts[i].POPAddress, sizeof App.Accounts[i].POPAddress, "127.0.0.1");
      App.Accounts[i].Port = server.Port();
      snprintf(App.Accounts[i].User, sizeof App.Accounts[i].User, "bob");
      snprintf(App.Accounts[i].Password, sizeof App.Accounts[i].Password, "secret");
    }
  }
  Pop3Server first{GoodScript(1)};
  Pop3Server second{GoodScript(2)};
};

TEST_F(TwoAccounts, TheNetworksReturnStartsEveryAccountsSession) {
  App.HaveDefaultRoute = 1;
  // The minute keeps this timer from firing before the direct call; it is set so that its clearing
  // can be seen.
  App.NetworkQuietTimer = SetTimer(App.MainWindow, ID_TIMER_NETWORK, 60000, nullptr);
  OnTimer(ID_TIMER_NETWORK);  // the quiet time is over
  EXPECT_EQ(App.NetworkQuietTimer, 0u);
  EXPECT_TRUE(WaitFor([&] { return first.ClosedByServer() == 1 && second.ClosedByServer() == 1; })) << Log();
}

TEST_F(TwoAccounts, ARetryTriesOnlyItsOwnAccount) {
  // The account's index is added to the base identifier, so 1 means the second account.
  OnTimer(ID_TIMER_RETRY + 1);
  ASSERT_TRUE(WaitFor([&] { return second.ClosedByServer() == 1; })) << Log();
  EXPECT_EQ(first.Connections(), 0);
}

TEST_F(TwoAccounts, NoWayOutNoCheckWhenTheQuietTimeEnds) {
  App.HaveDefaultRoute = 0;
  OnTimer(ID_TIMER_NETWORK);
  // Pumping messages for 100 ms gives a wrongly started check time to connect and be counted.
  platform_testing::Pump(100);
  EXPECT_EQ(first.Connections() + second.Connections(), 0);
}

}  // namespace
