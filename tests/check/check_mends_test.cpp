// The smaller faults of a check: a newer check during a launch error box, huge counts, stored values that cannot be
// sent.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "check/check.h"
#include "check/check_fixture.h"
#include "check/pop3_dialogue.h"
#include "config/settings.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// Gives the check inputs at the edge of what it handles and follows them to the tray, the session
// and the server's received lines. The first test starts a newer check from inside the message-box
// hook, while the older check's launch error is still unanswered, and expects the older one to
// fall silent. The count tests call ScanStatCount directly and then send an oversized count
// through a whole check. The credential tests load values from the store, which has to be filled
// before LoadSettings reads it.
TEST_F(CheckTest, ACheckBegunDuringALaunchErrorBoxOwnsTheFaceAndTheCount) {
  Pop3Server older(GoodScript(3));
  Pop3Server newer(GoodScript(5));
  PointAt("127.0.0.1", older.Port());
  App.settings.RunProgram = 1;
  // Nothing creates this file in the scratch folder, so the launch fails and opens the box the
  // test needs.
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s/missing-program", scratch.Path().c_str());
  std::vector<std::string> boxes;
  // Takes the place of CheckSetup's hook, so texts land in the local boxes and not in check.boxes.
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string& text) {
    boxes.push_back(text);
    if (boxes.size() == 1) {
      // While the launch error box is open, a tick starts the next check, against another server.
      PointAt("127.0.0.1", newer.Port());
      // Switched off so that the newer check does not fail its own launch and open a second box.
      App.settings.RunProgram = 0;
      // Posted, not called: the WaitFor below runs the message loop, so the new check starts while
      // this box is still open.
      PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
      EXPECT_TRUE(WaitFor([&] { return newer.Lines().size() == 5 && SessionEnded(); }));
    }
    return IDOK;
  });
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return boxes.size() >= 1 && SessionEnded(); }));
  // Time for the older check to send another command or raise an error, if it were going to.
  WaitFor([] { return false; }, 200);

  EXPECT_EQ(boxes, std::vector<std::string>{"The specified file was not found."}) << "no false network errors";
  // Four lines and no QUIT: the older session had got as far as UIDL when the newer check took
  // over.
  EXPECT_EQ(older.Lines(), (std::vector<std::string>{"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n"}))
      << "the older session sends nothing after the box";
  // The newer server's 5, not the older one's 3, although the older check's handling finishes
  // last.
  EXPECT_EQ(App.Sessions[0].LastCount, 5);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_NE(platform_testing::Tray().tip.find(" 5 messages waiting"), std::string::npos)
      << platform_testing::Tray().tip;
}

struct CountCase {
  const char* name;
  const char* reply;
  int count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class StatCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(StatCount, IsHeldWithinTheIntRange) {
  int count = 0;
  ASSERT_TRUE(ScanStatCount(GetParam().reply, &count));
  EXPECT_EQ(count, GetParam().count);
}

// 2147483648 is INT_MAX + 1, and 4294967299 is 2^32 + 3, whose low 32 bits read as 3. A plain cut
// to int would pass that off as an ordinary count, so anything above the range must become
// INT_MAX. The last number does not fit 64 bits either.
INSTANTIATE_TEST_SUITE_P(Replies, StatCount,
                         ::testing::Values(CountCase{"Plain", "+OK 3 1536\r\n", 3},
                                           CountCase{"JustAboveTheRange", "+OK 2147483648 0\r\n", INT_MAX},
                                           CountCase{"WrapsToThreeIn32Bits", "+OK 4294967299 0\r\n", INT_MAX},
                                           CountCase{"FarBeyond", "+OK 99999999999999999999999 0\r\n", INT_MAX}),
                         test_support::CaseName());

// A negative count is no count at all: the check ends with the STAT error, never "-5 messages waiting".
TEST(StatCountMissing, NegativeOrAbsentCountsAreNone) {
  // The second reply lies below the int range too, so holding numbers within the range must not
  // turn it into a count.
  for (const char* reply : {"+OK -5 0\r\n", "+OK -99999999999 0\r\n", "+OK\r\n", "+OK many\r\n"}) {
    int count = 7;
    EXPECT_FALSE(ScanStatCount(reply, &count)) << reply;
  }
}

TEST_F(CheckTest, ACountBeyondTheIntRangeShowsItsLimit) {
  Pop3Server server([] {
    Pop3Script script = GoodScript(3);
    // The low 32 bits of this number are 3, the count GoodScript(3) gives anyway, so a cut-off
    // value would look quite normal on the tray.
    script["STAT"] = {Write("+OK 4294967299 1\r\n")};
    return script;
  }());
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 5 && SessionEnded(); }));
  EXPECT_EQ(App.Sessions[0].LastCount, INT_MAX);
  EXPECT_NE(platform_testing::Tray().tip.find("- 2147483647 messages waiting"), std::string::npos)
      << platform_testing::Tray().tip;
}

// The store as a hand edit or another machine leaves it, loaded the way start-up loads it.
class StoredCredentials : public AppTest {
 protected:
  void Load(const std::string& user, const std::string& password) {
    // The store is filled first because LoadSettings below reads it.
    store.Put("User", user);
    store.Put("Password", password);
    setup = std::make_unique<CheckSetup>(*this);
    LoadSettings();  // CheckSetup put its own user and password in; the store's are wanted
    // Set again because LoadSettings may have replaced what CheckSetup switched on, and the tests
    // read the boxes.
    App.settings.Logging = 1;
    App.settings.ErrorMessages = 1;
  }
  std::unique_ptr<CheckSetup> setup;
};

TEST_F(StoredCredentials, ANulInTheStoredPasswordIsNeverSent) {
  Pop3Server server(GoodScript(3));
  // The length is given because a plain literal would end at the NUL and leave just "x": 1 + 1 + 6
  // characters make 8.
  Load("bob", std::string("x\0DELE 1", 8));
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(setup->boxes, std::vector<std::string>{"Error:  User name or password holds a line break.\n"});
}

TEST_F(StoredCredentials, ASealedPasswordThatCannotBeOpenedIsNotSentAndStaysUntilANewOneIsSaved) {
  // Kept in a variable because the store must still hold exactly this text after the first save.
  const std::string sealed = "protected:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  Pop3Server server(GoodScript(3));
  Load("bob", sealed);
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(server.Connections(), 0) << "not sent as an empty password";
  EXPECT_EQ(setup->boxes,
            std::vector<std::string>{"Error:  The stored password cannot be read; enter it again in Settings.\n"});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);

  // The password field was left empty when the stored value could not be opened; saving must not
  // write that emptiness over the sealed text.
  SaveSettings();  // Settings' OK with the password left empty
  EXPECT_EQ(store.Get("Password"), sealed);
  // A password typed in replaces the sealed one and clears PasswordUnreadable, after which checks
  // connect again.
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "new one");
  SaveSettings();
  EXPECT_NE(store.Get("Password"), sealed);
  EXPECT_EQ(App.Accounts[0].PasswordUnreadable, 0);
  StartCheck();
  EXPECT_TRUE(WaitFor([&] { return server.Lines().size() == 5 && SessionEnded(); }));
  // Index 1 is the line after USER. No earlier check reached this server, so the lines all belong
  // to this one.
  EXPECT_EQ(server.Lines()[1], "PASS new one\r\n");
}

}  // namespace
