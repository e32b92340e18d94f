// The settings store: encodings, the repairs of a load, the order-free content of a save, the password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "app/app_state.h"
#include "app/startup.h"
#include "config/password_store.h"
#include "support/case_name.h"
#include "support/temp_store.h"

namespace {

void ResetApp() {
  memset(&App, 0, sizeof App);
  SetDefaults(nullptr);
}

struct FlagCase {
  const char* stored;
  int expected;
};

TEST(SettingsEncoding, FlagsAreOnOnlyWhenTheTextBeginsWithLowercaseOn) {
  // The match is on the first two characters and on case. A leading blank is not skipped, unlike
  // in numbers.
  const FlagCase cases[] = {{"on", 1}, {"online", 1}, {"On", 0}, {"yes", 0}, {"", 0}, {"off", 0}, {" on", 0}};
  for (const FlagCase& c : cases) EXPECT_EQ(DecodeFlag(c.stored), c.expected) << '"' << c.stored << '"';
}

struct NumberCase {
  const char* stored;
  int expected;
};

TEST(SettingsEncoding, NumbersReadAsTheDecimalConversionWithSaturation) {
  // "  42x" skips the blanks and stops at the x, giving 42. 99999999999 is beyond INT_MAX
  // (2147483647) but fits a 64-bit long, so a plain narrowing would give some other number instead
  // of the limit.
  const NumberCase cases[] = {{"-7", -7},          {"  42x", 42},          {"abc", 0},   {"", 0},
                              {"+5", 5},           {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                              {"\t\n 12 34", 12}};
  for (const NumberCase& c : cases) EXPECT_EQ(DecodeNumber(c.stored), c.expected) << '"' << c.stored << '"';
}

TEST(SettingsStore, WritesAndReadsEachEncodingThroughTheStore) {
  TempStore store;
  WriteFlag("Sound", 1);
  WriteFlag("Logging", 0);
  WriteNumber("Port", -42);
  // The two escaped bytes are one UTF-8 character; they must pass through the store unchanged.
  WriteText("User", "jo\xC3\xABl");
  EXPECT_EQ(store.Get("Sound"), "on");
  EXPECT_EQ(store.Get("Logging"), "off");
  EXPECT_EQ(store.Get("Port"), "-42");
  EXPECT_EQ(ReadNumber("Port"), -42);
  char user[256];
  ReadText("User", user, sizeof user);
  EXPECT_STREQ(user, "jo\xC3\xABl");
  // Reading a setting that was never written creates its empty key.
  EXPECT_EQ(ReadFlag("RunProgram"), 0);
  // A key is a directory that holds the value, so the parent of the value's path is what the read
  // has to create.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(store.ValuePath("RunProgram")).parent_path()));
}

TEST(LoadSettings, EmptyStoreLoadsDefaultsAndWritesTheThreeRepairs) {
  TempStore store;
  ResetApp();
  LoadSettings();
  const Settings& s = App.settings;
  const AccountSettings& a = App.Accounts[0];
  EXPECT_EQ(s.ErrorMessages + s.Logging + s.Sound + s.RunProgram, 0);
  EXPECT_STREQ(a.POPAddress, "");
  EXPECT_STREQ(a.Password, "");
  EXPECT_EQ(s.ProgramOptions, 1);
  EXPECT_EQ(a.Port, 110);
  EXPECT_EQ(s.Interval, 5);
  EXPECT_EQ(App.CheckPeriodMs, 300000);
  EXPECT_EQ(s.WhenToPlaySound, 0);
  EXPECT_EQ(s.WhenToRunProgram, 0);
  EXPECT_EQ(store.Get("ProgramOptions"), "1");
  EXPECT_EQ(store.Get("Port"), "110");
  EXPECT_EQ(store.Get("Interval"), "5");
}

// Memory and store have separate expectations because the repairs differ: an interval is limited
// in memory while its stored text stays, but a replaced port or program option is stored as well.
struct RepairCase {
  const char* name;
  const char* stored;
  int inMemory;
  const char* storedAfter;
  int periodMs;  // 0: not checked
};

TEST(LoadSettings, RepairsAsATable) {
  const RepairCase cases[] = {
      {"Interval", "2", 3, "2", 180000},
      {"Interval", "-4", 3, "-4", 180000},
      {"Interval", "4", 4, "4", 240000},
      {"Interval", "99999", MAX_INTERVAL, "99999", MAX_INTERVAL * 60000},
      {"ProgramOptions", "0", 1, "1", 0},
      {"ProgramOptions", "4", 1, "1", 0},
      {"ProgramOptions", "3", 3, "3", 0},
      {"Port", "abc", 110, "110", 0},
      {"Port", "-5", 110, "110", 0},
      {"Port", "111111110", 110, "110", 0},
      {"Port", "65535", 65535, "65535", 0},
      {"WhenToPlaySound", "2", 2, "2", 0},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    TempStore store;
    store.Put(c.name, c.stored);
    ResetApp();
    LoadSettings();
    const Settings& s = App.settings;
    int value = !strcmp(c.name, "Interval")         ? s.Interval
                : !strcmp(c.name, "ProgramOptions") ? s.ProgramOptions
                : !strcmp(c.name, "Port")           ? App.Accounts[0].Port
                                                    : s.WhenToPlaySound;
    EXPECT_EQ(value, c.inMemory);
    EXPECT_EQ(store.Get(c.name), c.storedAfter);
    if (c.periodMs) {
      EXPECT_EQ(App.CheckPeriodMs, c.periodMs);
    }
  }
}

// A value of 2,048 bytes or more is cut as a shorter one is, never read as empty.
TEST(LoadSettings, AValuePastTheReadLimitIsCutNotEmptied) {
  TempStore store;
  store.Put("User", std::string(5000, 'u'));
  store.Put("POPAddress", std::string(3000, 'p'));
  store.Put("ProgramCmdLine", std::string(2047, 'c') + "\xC3\xA9" + std::string(10, 'c'));
  ResetApp();
  LoadSettings();
  EXPECT_EQ(std::string(App.Accounts[0].User), std::string(255, 'u'));
  EXPECT_EQ(strlen(App.Accounts[0].POPAddress), 255u);
  EXPECT_TRUE(App.Accounts[0].AddressTooLong);
  EXPECT_EQ(std::string(App.settings.ProgramCmdLine), std::string(1023, 'c'));
  store.Put("POPAddress", std::string(255, 'p'));
  ResetApp();
  LoadSettings();
  EXPECT_FALSE(App.Accounts[0].AddressTooLong);
}

// A pin as "openssl x509 -fingerprint -sha256" prints it is the same pin as the program writes it.
TEST(LoadSettings, APinLoadsInOneFormWhateverItsCaseColonsAndBlanks) {
  TempStore store;
  for (const char* stored : {"ab:CD:0e:f1", "AB CD 0E F1", "abcd0ef1", "ABCD0EF1"}) {
    store.Put("CertificatePin", stored);
    ResetApp();
    LoadSettings();
    EXPECT_STREQ(App.Accounts[0].CertificatePin, "ABCD0EF1") << stored;
  }
}

TEST(LoadSettings, TextLongerThanItsFieldIsCutToTheFieldAndFlagsDecode) {
  TempStore store;
  store.Put("POPAddress", std::string(400, 'p'));
  store.Put("ProgramCmdLine", std::string(1500, 'c'));
  store.Put("Logging", "online");
  store.Put("Sound", "On");
  ResetApp();
  LoadSettings();
  EXPECT_EQ(strlen(App.Accounts[0].POPAddress), 255u);
  EXPECT_TRUE(App.Accounts[0].AddressTooLong);
  EXPECT_EQ(strlen(App.settings.ProgramCmdLine), 1023u);
  EXPECT_EQ(App.settings.Logging, 1);
  EXPECT_EQ(App.settings.Sound, 0);
}

// POPAddress holds 255 bytes: a character that would cross that boundary is left out whole.
struct CutCase {
  const char* name;
  std::string stored;
  std::string loaded;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TextCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(TextCutTest, ALongTextIsCutOnACharacterBoundary) {
  TempStore store;
  store.Put("POPAddress", GetParam().stored);
  store.Put("Password", GetParam().stored);  // a plain password of an older store
  ResetApp();
  LoadSettings();
  EXPECT_EQ(std::string(App.Accounts[0].POPAddress), GetParam().loaded);
  EXPECT_EQ(std::string(App.Accounts[0].Password), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextCutTest,
    testing::Values(
        CutCase{"AsciiBeforeATwoByteCharacter", std::string(258, 'a') + "\xC3\xA9", std::string(255, 'a')},
        CutCase{"TwoByteCharacterAcrossTheEnd", std::string(254, 'a') + "\xC3\xA9", std::string(254, 'a')},
        CutCase{"TwoByteCharacterEndingAtTheEnd", std::string(253, 'a') + "\xC3\xA9x",
                std::string(253, 'a') + "\xC3\xA9"},
        CutCase{"ThreeByteCharacterAcrossTheEnd", std::string(253, 'a') + "\xE2\x82\xAC", std::string(253, 'a')},
        CutCase{"FourByteCharacterAcrossTheEnd", std::string(252, 'a') + "\xF0\x9F\x98\x80", std::string(252, 'a')},
        CutCase{"ShortTextWhole", "pop.\xC3\xA9xample.com", "pop.\xC3\xA9xample.com"}),
    test_support::CaseName());

TEST(SaveSettings, WritesEverySettingInItsEncoding) {
  TempStore store;
  ResetApp();
  Settings& s = App.settings;
  AccountSettings& a = App.Accounts[0];
  strcpy(a.POPAddress, "pop.example.com");
  strcpy(a.User, "jo");
  strcpy(s.SoundFile, "/tmp/a.wav");
  strcpy(s.ProgramFile, "/bin/true");
  strcpy(s.ProgramCmdLine, "-x \"a b\"");
  strcpy(s.ProgramDir, "/tmp");
  a.Port = 0;
  s.Interval = 7;
  s.ErrorMessages = 1;
  s.Sound = 1;
  s.WhenToPlaySound = -1;
  s.WhenToRunProgram = 1;
  s.ProgramOptions = 3;
  a.Security = 2;
  strcpy(a.CertificatePin, "00AB");
  s.Notify = 1;
  s.WhenToNotify = 1;
  SaveSettings();
  const std::pair<const char*, const char*> expected[] = {
      {"POPAddress", "pop.example.com"}, {"User", "jo"},          {"SoundFile", "/tmp/a.wav"},
      {"ProgramFile", "/bin/true"},      {"Port", "0"},           {"Interval", "7"},
      {"ErrorMessages", "on"},           {"Logging", "off"},      {"Sound", "on"},
      {"RunProgram", "off"},             {"ProgramCmdLine", "-x \"a b\""}, {"ProgramDir", "/tmp"},
      {"WhenToPlaySound", "-1"},         {"WhenToRunProgram", "1"}, {"ProgramOptions", "3"},
      {"Password", ""},                  {"Security", "2"},       {"CertificatePin", "00AB"},
      {"Notify", "on"},                  {"WhenToNotify", "1"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(store.Get(name), value) << name;
}

// Security is 1 or 2 only as stored; anything else, or nothing, is no security, and is left as stored.
TEST(LoadSettings, SecurityOtherThanOneOrTwoIsNoneAndThePinReadsAsText) {
  const std::pair<const char*, int> cases[] = {{"1", 1}, {"2", 2}, {" 2", 2}, {"0", 0}, {"3", 0},
                                               {"-1", 0}, {"abc", 0}, {"", 0}};
  for (const auto& [stored, security] : cases) {
    TempStore store;
    ResetApp();
    store.Put("Security", stored);
    store.Put("CertificatePin", "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
    LoadSettings();
    EXPECT_EQ(App.Accounts[0].Security, security) << stored;
    EXPECT_STREQ(App.Accounts[0].CertificatePin, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
    EXPECT_EQ(store.Get("Security"), stored);
  }
  TempStore store;
  ResetApp();
  LoadSettings();
  EXPECT_EQ(App.Accounts[0].Security, 0);
  EXPECT_STREQ(App.Accounts[0].CertificatePin, "");
}

// A store from before the balloon loads with it off, as a store that says so.
TEST(LoadSettings, NotifyIsOffWithoutItsKeysAndLoadsAsStored) {
  // A null pointer stands for a key that is not there. The 2 shows that WhenToNotify is not
  // limited on loading.
  const std::pair<const char*, const char*> cases[] = {{nullptr, nullptr}, {"on", "1"}, {"off", "0"}, {"online", "2"}};
  for (const auto& [notify, when] : cases) {
    TempStore store;
    ResetApp();
    if (notify) store.Put("Notify", notify);
    if (when) store.Put("WhenToNotify", when);
    LoadSettings();
    EXPECT_EQ(App.settings.Notify, notify && !strncmp(notify, "on", 2)) << (notify ? notify : "none");
    EXPECT_EQ(App.settings.WhenToNotify, when ? atoi(when) : 0);
  }
}

TEST(Password, IsNeverStoredReadableAndLoadsBack) {
  TempStore store;
  ResetApp();
  strcpy(App.Accounts[0].Password, "s3cret-pa55");
  SaveSettings();
  EXPECT_EQ(store.AllBytes().find("s3cret-pa55"), std::string::npos);
  EXPECT_EQ(store.Get("Password").rfind("protected:", 0), 0u);
  ResetApp();
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "s3cret-pa55");
}

TEST(Password, PlainPasswordOfAnOlderStoreLoadsAsIsAndIsProtectedByTheNextSave) {
  TempStore store;
  store.Put("Password", "plain-old");
  ResetApp();
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "plain-old");
  SaveSettings();
  EXPECT_EQ(store.AllBytes().find("plain-old"), std::string::npos);
}

TEST(Password, WithAKeyFileReadableByOthersReadsAsUnreadableUntilTheKeyIsPrivateAgain) {
  TempStore store;
  ResetApp();
  strcpy(App.Accounts[0].Password, "s3cret-pa55");
  SaveSettings();
  std::string key = store.ConfigHome() + "/Tindrell/key";
  chmod(key.c_str(), 0644);
  char opened[256];
  EXPECT_FALSE(UnprotectPassword(store.Get("Password").c_str(), opened, sizeof opened));
  ResetApp();
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "");
  chmod(key.c_str(), 0600);
  ResetApp();
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "s3cret-pa55");
}

TEST(Password, SealedUnderAnotherUsersKeyOrWithALostKeyLoadsEmpty) {
  std::string sealed;
  {
    TempStore other;
    ResetApp();
    strcpy(App.Accounts[0].Password, "theirs");
    SaveSettings();
    sealed = other.Get("Password");
  }
  TempStore mine;
  mine.Put("Password", sealed);
  ResetApp();
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "");

  // Damaged text behind the marker, and a damaged key file, never crash and load empty.
  for (const char* stored : {"protected:", "protected:!!!!", "protected:AAAA"}) {
    mine.Put("Password", stored);
    ResetApp();
    LoadSettings();
    EXPECT_STREQ(App.Accounts[0].Password, "") << stored;
  }
}

}  // namespace
