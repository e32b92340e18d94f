// The password's protection key in a real desktop keyring (gnome-keyring on the desktop's private session
// bus): it lives there instead of in a key file, an older key file moves in, and a locked or silent
// keyring is said to be locked, never taken for a lost key.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.h"
#include "check/check.h"
#include "config/settings.h"
#include "crypt/protect_key.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/test_keyring.h"
#include "testing.h"

extern Desktop* TheDesktop;

namespace {

using test_support::GoodScript;
using test_support::Pop3Server;

constexpr char kLockedError[] = "Error:  The keyring is locked; unlock it and check again.";
constexpr char kKeyLabel[] = "Tindrell: the key of its saved passwords\n";

class KeyringOnDesktop : public AppTest {
 protected:
  // The password as Settings' OK stores it.
  void SavePassword(const char* password) {
    snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "%s", password);
    SaveSettings();
  }
  bool KeyFileExists() const { return std::filesystem::exists(layer::ProtectKeyFilePath()); }
  // Checks now against the server; true once the check has ended with the face given.
  bool CheckEndsWith(Pop3Server& server, int face) {
    snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "127.0.0.1");
    App.Accounts[0].Port = server.Port();
    StartCheck();
    return WaitFor([face] { return platform_testing::Tray().icon == face; }, 8000);
  }
  static bool SentPassword(Pop3Server& server, const std::string& password) {
    for (const std::string& line : server.Lines())
      if (line == "PASS " + password + "\r\n") return true;
    return false;
  }
};

TEST_F(KeyringOnDesktop, ASavedPasswordLeavesNoKeyFileAndItsKeyInTheKeyring) {
  TestKeyring keyring(TheDesktop->BusAddress());
  ASSERT_TRUE(keyring.Ready());
  StartProgram();
  SavePassword("kept-in-keyring");
  EXPECT_EQ(store.Get("Password").rfind("protected:", 0), 0u);
  EXPECT_FALSE(KeyFileExists());
  EXPECT_EQ(keyring.KeyItemLabels(), kKeyLabel);
  // A later start opens it with the keyring's key.
  RereadPassword(0);
  EXPECT_STREQ(App.Accounts[0].Password, "kept-in-keyring");
  Pop3Server server(GoodScript(1));
  ASSERT_TRUE(CheckEndsWith(server, IDI_MAIL));
  EXPECT_TRUE(SentPassword(server, "kept-in-keyring"));
}

TEST_F(KeyringOnDesktop, AKeyFileOfAnEarlierStartMovesIntoTheKeyringAndItsPasswordStaysReadable) {
  StartProgram();
  SavePassword("sealed-before");  // no keyring yet: the key file
  ASSERT_TRUE(KeyFileExists());
  const std::string sealed = store.Get("Password");
  TestKeyring keyring(TheDesktop->BusAddress());
  ASSERT_TRUE(keyring.Ready());
  App.Accounts[0].Password[0] = '\0';
  RereadPassword(0);
  EXPECT_STREQ(App.Accounts[0].Password, "sealed-before");
  EXPECT_FALSE(KeyFileExists());
  EXPECT_EQ(keyring.KeyItemLabels(), kKeyLabel);
  EXPECT_EQ(store.Get("Password"), sealed);
  Pop3Server server(GoodScript(1));
  ASSERT_TRUE(CheckEndsWith(server, IDI_MAIL));
  EXPECT_TRUE(SentPassword(server, "sealed-before"));
}

enum class Silence { kLocked, kFrozen };

struct SilenceCase {
  Silence silence;
  const char* name;
};

class KeyringUnavailable : public KeyringOnDesktop, public ::testing::WithParamInterface<SilenceCase> {};

// Locked over D-Bus, or stopped so that it answers nothing: the check says the keyring is locked, and the
// sealed password, the keyring's item and the key file's absence stay as they were. Once the keyring is
// open again the next check logs in.
TEST_P(KeyringUnavailable, TheCheckSaysLockedRewritesNothingAndLogsInOnceItIsOpen) {
  TestKeyring keyring(TheDesktop->BusAddress());
  ASSERT_TRUE(keyring.Ready());
  store.Put("Logging", "on");
  StartProgram();
  SavePassword("wait-for-unlock");
  const std::string sealed = store.Get("Password");
  if (GetParam().silence == Silence::kLocked)
    ASSERT_TRUE(keyring.Lock());
  else
    keyring.Freeze();
  LoadSettings();  // as a start would
  EXPECT_EQ(App.Accounts[0].PasswordUnreadable, PASSWORD_KEYRING_LOCKED);
  Pop3Server first(GoodScript(1));
  ASSERT_TRUE(CheckEndsWith(first, IDI_NETERROR));
  EXPECT_EQ(platform_testing::Tray().tip.rfind(kLockedError, 0), 0u) << platform_testing::Tray().tip;
  EXPECT_NE(Log().find(kLockedError), std::string::npos) << Log();
  EXPECT_TRUE(first.Lines().empty());
  // Settings' OK with the password field left empty keeps what is stored.
  SaveSettings();
  EXPECT_EQ(store.Get("Password"), sealed);
  EXPECT_FALSE(KeyFileExists());

  if (GetParam().silence == Silence::kLocked)
    ASSERT_TRUE(keyring.Unlock());
  else
    keyring.Thaw();
  EXPECT_EQ(keyring.KeyItemLabels(), kKeyLabel);
  Pop3Server second(GoodScript(2));
  ASSERT_TRUE(CheckEndsWith(second, IDI_MAIL));
  EXPECT_TRUE(SentPassword(second, "wait-for-unlock"));
  EXPECT_EQ(store.Get("Password"), sealed);
}

INSTANTIATE_TEST_SUITE_P(Keyring, KeyringUnavailable,
                         ::testing::Values(SilenceCase{Silence::kLocked, "LockedOverDBus"},
                                           SilenceCase{Silence::kFrozen, "AnsweringNothing"}),
                         test_support::CaseName());

}  // namespace
