// Accounts in the store: the first at the top, the others dense under Accounts, loaded, saved and removed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "config/password_store.h"
#include "support/temp_store.h"

namespace {

// Stands for a new start of the program: App is wiped so that a value can only come from the
// defaults or the store, and the defaults go in first so that loading overrides them. The memset
// requires App to stay plain data.
void Reload() {
  memset(&App, 0, sizeof App);
  SetDefaults(nullptr);
  LoadSettings();
}

// Writes a further account under its number; the first one has no number and goes through
// store.PutAccount. Without a name no Name value is written at all, which leaves the account to be
// called by user and server.
void PutAccount(const TempStore& store, int number, const std::string& address, const std::string& name = "") {
  const std::string key = "Accounts/" + std::to_string(number) + "/";
  store.Put(key + "POPAddress", address);
  store.Put(key + "User", "user" + std::to_string(number));
  store.Put(key + "Port", "995");
  store.Put(key + "Security", "1");
  if (!name.empty()) store.Put(key + "Name", name);
}

// The account's place on disk, for checks that something is absent; it has to follow the store's
// directory layout.
std::string AccountPath(const TempStore& store, int number) {
  return store.ConfigHome() + "/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell/Accounts/" + std::to_string(number);
}

TEST(AccountsStore, FurtherAccountsLoadFromTheirNumbersWithTheirOwnValues) {
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  store.Put("Name", "Work");
  PutAccount(store, 2, "pop.two.example", "Home");
  PutAccount(store, 3, "pop.three.example");
  Reload();
  // Asserted, since the lines below read accounts 1 and 2 by index.
  ASSERT_EQ(App.AccountCount, 3);
  EXPECT_STREQ(App.Accounts[0].POPAddress, "pop.one.example");
  EXPECT_STREQ(App.Accounts[1].POPAddress, "pop.two.example");
  EXPECT_EQ(App.Accounts[2].Port, 995);
  EXPECT_EQ(App.Accounts[2].Security, 1);
  // One buffer for three calls: each name is compared before the next call overwrites it.
  char name[64];
  EXPECT_STREQ(AccountName(&App.Accounts[0], name, sizeof name), "Work");
  EXPECT_STREQ(AccountName(&App.Accounts[1], name, sizeof name), "Home");
  EXPECT_STREQ(AccountName(&App.Accounts[2], name, sizeof name), "user3@pop.three.example");
  // The globals stay where they are, not per account.
  EXPECT_FALSE(std::filesystem::exists(AccountPath(store, 2) + "/Interval"));
}

TEST(AccountsStore, NumbersCountFromTwoWithoutAGapAndStopAtSixteen) {
  TempStore store;
  PutAccount(store, 3, "after.a.gap");
  Reload();
  // Number 2 is missing, so number 3 is not reached; the first account counts even with nothing
  // stored for it.
  EXPECT_EQ(App.AccountCount, 1);
  // Fills the gap and goes past the limit: the unnumbered first account and numbers 2 to 16 make
  // sixteen, and 17 to 20 are left out. Index 15 is therefore number 16.
  for (int n = 2; n <= 20; ++n) PutAccount(store, n, "pop" + std::to_string(n));
  Reload();
  EXPECT_EQ(App.AccountCount, MAX_ACCOUNTS);
  EXPECT_STREQ(App.Accounts[15].POPAddress, "pop16");
}

// Removing the middle one of three: the third's values become number 2, and number 3 is gone.
TEST(AccountsStore, ARemovedAccountLeavesTheNumbersDense) {
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  PutAccount(store, 2, "pop.two.example", "Home");
  PutAccount(store, 3, "pop.three.example", "Old");
  Reload();
  App.Accounts[1] = App.Accounts[2];
  // The old third entry is still in memory; the lower count alone tells SaveSettings that number 3
  // must go.
  App.AccountCount = 2;
  SaveSettings();
  EXPECT_EQ(store.Get("Accounts/2/POPAddress"), "pop.three.example");
  EXPECT_EQ(store.Get("Accounts/2/Name"), "Old");
  EXPECT_FALSE(std::filesystem::exists(AccountPath(store, 3)));
  Reload();
  EXPECT_EQ(App.AccountCount, 2);
}

// A sealed password that cannot be opened goes with its account when it moves; it is never left to another.
TEST(AccountsStore, AnUnreadablePasswordMovesWithItsAccount) {
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  PutAccount(store, 2, "pop.two.example");
  PutAccount(store, 3, "pop.three.example");
  // A password that does open, so that a value left behind under number 2 would differ from the
  // one expected there.
  store.Put("Accounts/2/Password", ProtectPassword("second-password"));
  store.Put("Accounts/3/Password", "protected:bm90IGEgc2VhbGVkIHZhbHVl");
  Reload();
  ASSERT_TRUE(App.Accounts[2].PasswordUnreadable);
  App.Accounts[1] = App.Accounts[2];
  App.AccountCount = 2;
  SaveSettings();
  // Compared as stored text: the sealed value has to survive the move unchanged, although no
  // password could be read from it.
  EXPECT_EQ(store.Get("Accounts/2/Password"), "protected:bm90IGEgc2VhbGVkIHZhbHVl");
  Reload();
  EXPECT_TRUE(App.Accounts[1].PasswordUnreadable);
  EXPECT_STREQ(App.Accounts[1].Password, "");
}

TEST(AccountsStore, AddedAccountsAreSavedUnderTheNextNumbers) {
  TempStore store;
  store.PutAccount("pop.one.example", 110);
  Reload();
  App.AccountCount = 2;
  snprintf(App.Accounts[1].POPAddress, sizeof App.Accounts[1].POPAddress, "pop.new.example");
  snprintf(App.Accounts[1].Password, sizeof App.Accounts[1].Password, "new-secret");
  SaveSettings();
  EXPECT_EQ(store.Get("Accounts/2/POPAddress"), "pop.new.example");
  // The test sets no port for the new account, yet 110 must be stored for it.
  EXPECT_EQ(store.Get("Accounts/2/Port"), "110");
  // Searches the whole store, so the password may not stand in clear under any key; the reload
  // then shows that it can still be opened.
  EXPECT_EQ(store.AllBytes().find("new-secret"), std::string::npos);
  Reload();
  EXPECT_STREQ(App.Accounts[1].Password, "new-secret");
}

}  // namespace
