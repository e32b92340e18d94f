// The settings of a sign-in with OAuth 2.0 in the store: their repairs, the sealed client secret and refresh
// token (taken plain as the password is, never lost when unreadable, a long token never cut), and their place
// at the end of the orders.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "config/password_store.h"
#include "support/case_name.h"
#include "support/temp_store.h"

namespace {

void Reload() {
  memset(&App, 0, sizeof App);
  SetDefaults(nullptr);
  LoadSettings();
}

const char* const kNewKeys[] = {
    "Auth",          "OAuthProvider",  "OAuthClientId", "OAuthClientSecret", "OAuthAuthorizeUrl",
    "OAuthTokenUrl", "OAuthDeviceUrl", "OAuthScope",    "OAuthRefreshToken"};

TEST(SignInStore, AStoreWithoutTheKeysLoadsAPasswordAccountAndWritesNoneOfThem) {
  TempStore store;
  store.PutAccount("pop.example.com", 110);
  Reload();
  const AccountSettings& a = App.Accounts[0];
  EXPECT_EQ(a.Auth, AUTH_PASSWORD);
  EXPECT_EQ(a.OAuthProvider, OAUTH_PROVIDER_OTHER);
  EXPECT_STREQ(a.OAuthClientId, "");
  EXPECT_STREQ(a.OAuthClientSecret, "");
  EXPECT_STREQ(a.OAuthRefreshToken, "");
  EXPECT_EQ(a.OAuthClientSecretUnreadable + a.OAuthRefreshTokenUnreadable, 0);
  EXPECT_STREQ(a.Password, "secret");
  for (const char* name : kNewKeys) EXPECT_FALSE(store.Has(name)) << name;
}

struct NumberCase {
  const char* name;
  const char* key;
  const char* stored;
  int loaded;
};

class SignInNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Out of range is the default in memory only: the stored text stays as it was.
TEST_P(SignInNumberTest, LoadsInRangeOrQuietlyAsTheDefault) {
  const NumberCase& c = GetParam();
  TempStore store;
  store.Put(c.key, c.stored);
  Reload();
  const AccountSettings& a = App.Accounts[0];
  EXPECT_EQ(strcmp(c.key, "Auth") == 0 ? a.Auth : a.OAuthProvider, c.loaded);
  EXPECT_EQ(store.Get(c.key), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignInNumberTest,
    ::testing::Values(NumberCase{"AuthOne", "Auth", "1", 1}, NumberCase{"AuthZero", "Auth", "0", 0},
                      NumberCase{"AuthTwo", "Auth", "2", 0}, NumberCase{"AuthNegative", "Auth", "-1", 0},
                      NumberCase{"AuthText", "Auth", "oauth", 0}, NumberCase{"ProviderOne", "OAuthProvider", "1", 1},
                      NumberCase{"ProviderTwo", "OAuthProvider", "2", 2},
                      NumberCase{"ProviderThree", "OAuthProvider", "3", 0},
                      NumberCase{"ProviderNegative", "OAuthProvider", "-2", 0}),
    test_support::CaseName());

// Each sealed field of the sign-in, with its unreadable mark.
struct SecretCase {
  const char* name;
  const char* key;
  size_t field;
  size_t unreadable;
  size_t capacity;
};

char* Field(const SecretCase& c, int account = 0) { return reinterpret_cast<char*>(&App.Accounts[account]) + c.field; }
int Unreadable(const SecretCase& c, int account = 0) {
  return *reinterpret_cast<int*>(reinterpret_cast<char*>(&App.Accounts[account]) + c.unreadable);
}

class SignInSecretTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SignInSecretTest, IsStoredSealedAndLoadsBack) {
  const SecretCase& c = GetParam();
  TempStore store;
  Reload();
  strcpy(Field(c), "the-secret-value-42");
  SaveSettings();
  EXPECT_EQ(store.AllBytes().find("the-secret-value-42"), std::string::npos);
  EXPECT_EQ(store.Get(c.key).rfind("protected:", 0), 0u);
  Reload();
  EXPECT_STREQ(Field(c), "the-secret-value-42");
  EXPECT_EQ(Unreadable(c), 0);
}

// A value pasted in by hand, as a plain password is, is taken and sealed by the next save.
TEST_P(SignInSecretTest, APlainValueIsTakenAndSealedByTheNextSave) {
  const SecretCase& c = GetParam();
  TempStore store;
  store.Put(c.key, "pasted-by-hand");
  Reload();
  EXPECT_STREQ(Field(c), "pasted-by-hand");
  SaveSettings();
  EXPECT_EQ(store.AllBytes().find("pasted-by-hand"), std::string::npos);
  Reload();
  EXPECT_STREQ(Field(c), "pasted-by-hand");
}

// Sealed under a key that is gone: loads empty, is marked, and a save keeps it as stored, also when its
// account moves to another number; a value the user enters replaces it.
TEST_P(SignInSecretTest, AnUnreadableValueIsNeverOverwrittenByASave) {
  const SecretCase& c = GetParam();
  const std::string lost = "protected:bm90IGEgc2VhbGVkIHZhbHVl";
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  store.Put(c.key, lost);
  store.Put("Accounts/2/POPAddress", "pop.two.example");
  store.Put(std::string("Accounts/3/") + c.key, lost);
  store.Put("Accounts/3/POPAddress", "pop.three.example");
  Reload();
  EXPECT_STREQ(Field(c), "");
  EXPECT_EQ(Unreadable(c), 1);
  EXPECT_EQ(Unreadable(c, 2), 1);
  SaveSettings();
  EXPECT_EQ(store.Get(c.key), lost);

  App.Accounts[1] = App.Accounts[2];
  App.AccountCount = 2;
  SaveSettings();
  EXPECT_EQ(store.Get(std::string("Accounts/2/") + c.key), lost);
  Reload();
  EXPECT_EQ(Unreadable(c, 1), 1);

  strcpy(Field(c), "entered-anew");
  SaveSettings();
  Reload();
  EXPECT_STREQ(Field(c), "entered-anew");
  EXPECT_EQ(Unreadable(c), 0);
}

// The field's whole length goes through sealing and back; a plain value too long for it is not taken
// cut (it would only be refused), and a sealed value beyond the plain read limit is read whole.
TEST_P(SignInSecretTest, TheWholeFieldLoadsBackAndALongerPlainValueIsNotCut) {
  const SecretCase& c = GetParam();
  std::string longest(c.capacity - 1, 't');
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = "abcdefghij-_.~+/"[i % 16];
  TempStore store;
  Reload();
  memcpy(Field(c), longest.data(), longest.size() + 1);
  SaveSettings();
  Reload();
  EXPECT_EQ(std::string(Field(c)), longest);

  store.Put(c.key, longest);
  Reload();
  EXPECT_EQ(std::string(Field(c)), longest) << "plain, the field's length";

  store.Put(c.key, longest + "x");
  Reload();
  EXPECT_STREQ(Field(c), "") << "plain, one byte longer";
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, SignInSecretTest,
    ::testing::Values(SecretCase{"ClientSecret", "OAuthClientSecret", offsetof(AccountSettings, OAuthClientSecret),
                                 offsetof(AccountSettings, OAuthClientSecretUnreadable),
                                 sizeof(AccountSettings::OAuthClientSecret)},
                      SecretCase{"RefreshToken", "OAuthRefreshToken", offsetof(AccountSettings, OAuthRefreshToken),
                                 offsetof(AccountSettings, OAuthRefreshTokenUnreadable),
                                 sizeof(AccountSettings::OAuthRefreshToken)}),
    test_support::CaseName());

// A rotated refresh token is written on its own, sealed, under its account's number; nothing else changes.
TEST(SignInStore, ASealedSettingIsSavedAloneForItsAccount) {
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  store.Put("Accounts/2/POPAddress", "pop.two.example");
  store.Put("Accounts/2/OAuthRefreshToken", "old-grant");
  Reload();
  strcpy(App.Accounts[1].OAuthRefreshToken, "rotated-grant");
  strcpy(App.Accounts[1].POPAddress, "changed.example");
  SaveSealedSetting(1, "OAuthRefreshToken");
  EXPECT_EQ(store.Get("Accounts/2/OAuthRefreshToken").rfind("protected:", 0), 0u);
  EXPECT_EQ(store.AllBytes().find("rotated-grant"), std::string::npos);
  EXPECT_EQ(store.Get("Accounts/2/POPAddress"), "pop.two.example");
  EXPECT_FALSE(store.Has("OAuthRefreshToken"));
  SaveSealedSetting(1, "POPAddress");  // not a sealed setting: nothing
  SaveSealedSetting(1, "NoSuchSetting");
  EXPECT_EQ(store.Get("Accounts/2/POPAddress"), "pop.two.example");
  Reload();
  EXPECT_STREQ(App.Accounts[1].OAuthRefreshToken, "rotated-grant");
}

TEST(SignInStore, EveryValueRoundTripsPerAccount) {
  TempStore store;
  Reload();
  App.AccountCount = 2;
  for (int i = 0; i < 2; ++i) {
    AccountSettings& a = App.Accounts[i];
    std::string n = std::to_string(i);
    a.Auth = AUTH_OAUTH;
    a.OAuthProvider = i == 0 ? OAUTH_PROVIDER_MICROSOFT : OAUTH_PROVIDER_GOOGLE;
    strcpy(a.OAuthClientId, ("client-" + n).c_str());
    strcpy(a.OAuthAuthorizeUrl, ("https://auth.example/" + n).c_str());
    strcpy(a.OAuthTokenUrl, ("https://token.example/" + n).c_str());
    strcpy(a.OAuthDeviceUrl, ("https://device.example/" + n).c_str());
    strcpy(a.OAuthScope, ("scope-" + n + " offline_access").c_str());
    strcpy(a.OAuthClientSecret, ("client-secret-" + n).c_str());
    strcpy(a.OAuthRefreshToken, ("refresh-" + n).c_str());
  }
  SaveSettings();
  EXPECT_EQ(store.Get("Auth"), "1");
  EXPECT_EQ(store.Get("Accounts/2/OAuthProvider"), "2");
  EXPECT_EQ(store.Get("Accounts/2/OAuthScope"), "scope-1 offline_access");
  EXPECT_EQ(store.AllBytes().find("refresh-"), std::string::npos);
  EXPECT_EQ(store.AllBytes().find("client-secret-"), std::string::npos);
  Reload();
  ASSERT_EQ(App.AccountCount, 2);
  for (int i = 0; i < 2; ++i) {
    const AccountSettings& a = App.Accounts[i];
    std::string n = std::to_string(i);
    EXPECT_EQ(a.Auth, AUTH_OAUTH);
    EXPECT_EQ(a.OAuthProvider, i == 0 ? OAUTH_PROVIDER_MICROSOFT : OAUTH_PROVIDER_GOOGLE);
    EXPECT_EQ(std::string(a.OAuthClientId), "client-" + n);
    EXPECT_EQ(std::string(a.OAuthAuthorizeUrl), "https://auth.example/" + n);
    EXPECT_EQ(std::string(a.OAuthTokenUrl), "https://token.example/" + n);
    EXPECT_EQ(std::string(a.OAuthDeviceUrl), "https://device.example/" + n);
    EXPECT_EQ(std::string(a.OAuthClientSecret), "client-secret-" + n);
    EXPECT_EQ(std::string(a.OAuthRefreshToken), "refresh-" + n);
  }
}

}  // namespace
