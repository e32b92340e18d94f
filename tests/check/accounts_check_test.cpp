// Several accounts in one round: checked side by side, one face and tip, the alerts once, names in log and boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/pop3_server.h"
#include "testing.h"

using test_support::GoodScript;
using test_support::Pop3Script;
using test_support::Pop3Server;
using test_support::Write;

namespace {

class AccountsCheck : public CheckTest {
 protected:
  // Accounts named as given, each on a server of its own with its script.
  void Accounts(const std::vector<std::pair<std::string, Pop3Script>>& accounts) {
    App.AccountCount = static_cast<int>(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
      servers.push_back(std::make_unique<Pop3Server>(accounts[i].second));
      AccountSettings& a = App.Accounts[i];
      SetDefaultAccount(&a);
      snprintf(a.Name, sizeof a.Name, "%s", accounts[i].first.c_str());
      snprintf(a.User, sizeof a.User, "user%zu", i);
      snprintf(a.Password, sizeof a.Password, "secret");
      snprintf(a.POPAddress, sizeof a.POPAddress, "127.0.0.1");
      a.Port = servers.back()->Port();
    }
  }
  static bool HasResult(int i) { return App.Sessions[i].Result != RESULT_PENDING; }
  static bool AllEnded() {
    for (int i = 0; i < App.AccountCount; ++i)
      if (App.Sessions[i].Socket != INVALID_SOCKET || App.Sessions[i].DeadlineTimer != 0) return false;
    return true;
  }
  std::vector<std::unique_ptr<Pop3Server>> servers;
};

Pop3Script StallsAfterUser() {
  return {{test_support::kGreeting, {Write("+OK POP3 ready\r\n")}}, {"USER", {Write("+OK\r\n")}}};
}

Pop3Script RefusesPass() {
  Pop3Script script = GoodScript(0);
  script["PASS"] = {Write("-ERR no such user\r\n")};
  return script;
}

// A stalled account keeps nobody waiting: the others' results are on the face at once, it ends at its deadline.
TEST_F(AccountsCheck, AStalledAccountDelaysNoOtherResult) {
  App.CheckDeadlineMs = 2000;
  Accounts({{"Work", GoodScript(3)}, {"Home", GoodScript(0)}, {"Old", StallsAfterUser()}});
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return HasResult(0) && HasResult(1); }, 1000));
  EXPECT_FALSE(HasResult(2));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_NE(platform_testing::Tray().tip.find("\nWork: 3\nHome: 0\nOld: checking"), std::string::npos)
      << platform_testing::Tray().tip;
  ASSERT_TRUE(WaitFor(AllEnded, 5000));
  EXPECT_EQ(App.Sessions[2].Result, RESULT_ERROR);
  EXPECT_NE(platform_testing::Tray().tip.find("\nWork: 3\nHome: 0\nOld: error"), std::string::npos);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_EQ(servers[2]->Lines(), (std::vector<std::string>{"USER user2\r\n", "PASS secret\r\n"}));
  // Each session's lines carry its account's name.
  EXPECT_TRUE(LoggedInOrder(Log(), {"[Work] send STAT\r\n"}));
  EXPECT_TRUE(LoggedInOrder(Log(), {"[Home] send STAT\r\n"}));
  EXPECT_TRUE(LoggedInOrder(Log(), {"[Old] Error:  No answer from the server.\nWSA Error: 10060\n"}));
  EXPECT_EQ(check.boxes, std::vector<std::string>{"Error:  No answer from the server.\nWSA Error: 10060\n"});
}

// The notification, the sound and the program fire once per round, when every account has its result.
TEST_F(AccountsCheck, AlertsFireOnceForTheRoundAndNameTheAccounts) {
  App.settings.Notify = 1;
  App.settings.Sound = 1;
  snprintf(App.settings.SoundFile, sizeof App.settings.SoundFile, "/nonexistent/ding.wav");
  Accounts({{"Work", GoodScript(2)}, {"Home", GoodScript(1)}, {"Old", GoodScript(0)}});
  StartCheck();
  ASSERT_TRUE(WaitFor(AllEnded, 5000));
  ASSERT_EQ(platform_testing::Balloons().size(), 1u);
  EXPECT_EQ(platform_testing::Balloons()[0].text, "Work: 2 messages waiting\nHome: 1 message waiting");
  EXPECT_EQ(platform_testing::PlayedSounds().size(), 1u);

  // "When there is new mail" is judged per account against its own last count.
  App.settings.WhenToNotify = 1;
  platform_testing::ClearBalloons();
  servers[0]->UseScript(GoodScript(2));
  servers[1]->UseScript(GoodScript(4));
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return HasResult(0) && HasResult(1) && HasResult(2) && AllEnded(); }, 5000));
  ASSERT_EQ(platform_testing::Balloons().size(), 1u);
  EXPECT_EQ(platform_testing::Balloons()[0].text, "Home: 3 new messages");
}

// A refusal is the account's own: its box's caption names it, the text is as with one account.
TEST_F(AccountsCheck, ARefusalNamesItsAccountInTheBoxCaption) {
  std::vector<std::string> captions;
  platform_testing::SetMessageBoxHook([&](const std::string& caption, const std::string& text) {
    captions.push_back(caption + "|" + text);
    return IDOK;
  });
  Accounts({{"Work", GoodScript(0)}, {"Home", RefusesPass()}});
  StartCheck();
  ASSERT_TRUE(WaitFor(AllEnded, 5000));
  EXPECT_EQ(captions, std::vector<std::string>{"Tindrell - Home|Error:  Login refused.\n-ERR no such user\n"});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
}

}  // namespace
