// What several accounts' results come to: the one face, and the tip fitted into the tray's 127 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/round_face.h"
#include "res/resource.h"
#include "support/case_name.h"

namespace {

// One letter per account: m mail, n no mail, z a count of 0 or less, e error, c checking (running, no result),
// w waiting (no check has run).
struct FaceCase {
  const char* name;
  const char* accounts;
  int face;
};

// Builds one session per letter in the same order, so the length of the string is the number of
// accounts. The rows of both tables below go through here.
std::vector<Session> SessionsOf(const char* letters) {
  std::vector<Session> sessions(strlen(letters));
  for (size_t i = 0; i < sessions.size(); ++i) {
    Session& s = sessions[i];
    // Fields not set in the switch stay zero. Socket is set by hand because a zeroed one is not
    // INVALID_SOCKET.
    memset(&s, 0, sizeof s);
    s.Socket = INVALID_SOCKET;
    switch (letters[i]) {
      case 'm': s.Result = RESULT_COUNT; s.Count = 3; break;
      case 'n': s.Result = RESULT_COUNT; s.Count = 0; break;
      case 'z': s.Result = RESULT_COUNT; s.Count = -5; break;
      case 'e': s.Result = RESULT_ERROR; break;
      // Differs from a waiting account only in the nonzero DeadlineTimer; Result is RESULT_PENDING
      // for both. That one field has to turn IDI_IDLE into IDI_CHECKING.
      case 'c': s.Result = RESULT_PENDING; s.DeadlineTimer = 7; break;
      default: s.Result = RESULT_PENDING; break;
    }
  }
  return sessions;
}

class RoundFaceRule : public ::testing::TestWithParam<FaceCase> {};

TEST_P(RoundFaceRule, JoinsTheAccountsResults) {
  std::vector<Session> sessions = SessionsOf(GetParam().accounts);
  EXPECT_EQ(RoundFace(sessions.data(), static_cast<int>(sessions.size())), GetParam().face);
}

// Together the rows fix the order mail, error, no mail, checking. In "cnc" a single finished
// account is enough to leave the checking face while two still run. The rows of sixteen put the
// odd account last, so a scan that stopped early would give the wrong face.
INSTANTIATE_TEST_SUITE_P(
    Rounds, RoundFaceRule,
    ::testing::Values(FaceCase{"OneWithMail", "m", IDI_MAIL}, FaceCase{"OneWithout", "n", IDI_NOMAIL},
                      FaceCase{"OneFailed", "e", IDI_NETERROR}, FaceCase{"OneChecking", "c", IDI_CHECKING},
                      FaceCase{"NothingRunYet", "ww", IDI_IDLE}, FaceCase{"AllChecking", "ccc", IDI_CHECKING},
                      FaceCase{"MailBeatsAnError", "emc", IDI_MAIL}, FaceCase{"ErrorBeatsNoMail", "nne", IDI_NETERROR},
                      FaceCase{"FirstResultEndsChecking", "cnc", IDI_NOMAIL},
                      FaceCase{"ANegativeCountIsNoMail", "zn", IDI_NOMAIL},
                      FaceCase{"SixteenWithOneMailLast", "nnnnnnnnnnnnnnnm", IDI_MAIL},
                      FaceCase{"SixteenFailedButOne", "eeeeeeeeeeeeeeen", IDI_NETERROR},
                      FaceCase{"SixteenStillChecking", "cccccccccccccccc", IDI_CHECKING}),
    test_support::CaseName());

struct TipCase {
  const char* name;
  // Dealt out in rotation, account i taking names[i % size], so two names serve sixteen accounts.
  // Must hold at least one entry, or the modulo divides by zero.
  std::vector<std::string> names;
  const char* accounts;
  std::string tip;
};

class RoundTip : public ::testing::TestWithParam<TipCase> {};

TEST_P(RoundTip, ListsEveryAccountWithinTheTipsBytes) {
  const TipCase& c = GetParam();
  std::vector<Session> sessions = SessionsOf(c.accounts);
  std::vector<AccountSettings> accounts(sessions.size());
  for (size_t i = 0; i < accounts.size(); ++i) {
    memset(&accounts[i], 0, sizeof accounts[i]);
    snprintf(accounts[i].Name, sizeof accounts[i].Name, "%s", c.names[i % c.names.size()].c_str());
    // User and server are alike for all accounts and reach the tip only where Name is empty, as in
    // NoNameIsUserAtServer.
    snprintf(accounts[i].User, sizeof accounts[i].User, "jo");
    snprintf(accounts[i].POPAddress, sizeof accounts[i].POPAddress, "pop.example.org");
  }
  struct tm t = {};
  t.tm_hour = 16;
  t.tm_min = 5;
  char tip[128];
  // Leaves no zero byte in the buffer, so the comparison holds only if FormatRoundTip writes the
  // terminator itself.
  memset(tip, 'X', sizeof tip);
  FormatRoundTip(sessions.data(), accounts.data(), static_cast<int>(accounts.size()), &t, tip, sizeof tip);
  EXPECT_EQ(std::string(tip), c.tip);
  EXPECT_LT(strlen(tip), sizeof tip);
}

// Too long for two lines: the heading with its line break takes 19 bytes, and two names cut to 50
// give 19 + 53 + 1 + 53 = 126. At 51 each it would be 128, past the 127 that fit.
const std::string kLong(63, 'L');

// Sixteen short names need 19 + 16 * 4 + 15 = 98 bytes and stay whole. Sixteen errors need 19 + 16
// * 8 + 15 = 162 even with names of one letter, so whole lines are dropped: eleven lines and the
// dots make 19 + 11 * 9 + 3 = 121, and a twelfth would make 130.
INSTANTIATE_TEST_SUITE_P(
    Fitting, RoundTip,
    ::testing::Values(
        TipCase{"ThreeAccounts", {"Work", "Home", "Old"}, "men", "Tindrell - 4:05 PM\nWork: 3\nHome: error\nOld: 0"},
        TipCase{"CheckingAccount", {"Work", "Home"}, "mc", "Tindrell - 4:05 PM\nWork: 3\nHome: checking"},
        TipCase{"NoNameIsUserAtServer", {""}, "nn", "Tindrell - 4:05 PM\njo@pop.example.org: 0\njo@pop.example.org: 0"},
        TipCase{"LongNamesAreCutFirst",
                {kLong},
                "mn",
                "Tindrell - 4:05 PM\n" + std::string(50, 'L') + ": 3\n" + std::string(50, 'L') + ": 0"},
        TipCase{"SixteenShortNames",
                {"A", "B", "C", "D"},
                "mnmnmnmnmnmnmnmn",
                "Tindrell - 4:05 PM\nA: 3\nB: 0\nC: 3\nD: 0\nA: 3\nB: 0\nC: 3\nD: 0\nA: 3\nB: 0\nC: 3\nD: 0\nA: 3\nB: "
                "0\nC: 3\nD: 0"},
        TipCase{"SixteenFailingGiveWayToDots",
                {"Work", "Home"},
                "eeeeeeeeeeeeeeee",
                "Tindrell - 4:05 PM\nW: error\nH: error\nW: error\nH: error\nW: error\nH: error\nW: error\nH: "
                "error\nW: error\nH: error\nW: error\n..."}),
    test_support::CaseName());

}  // namespace
