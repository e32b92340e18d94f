// New mail by unique ids against the scripted server: the short path when nothing changed, a changed last
// id, ids the protocol refuses, a server without UIDL, more new messages than are named.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/check.h"
#include "check/check_fixture.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

namespace {

using namespace test_support;

// A whole check with this STAT reply; the UIDL and TOP replies as given (else the server does not know them).
Pop3Script Check(int count, const std::map<std::string, std::string>& replies) {
  Pop3Script script = GoodScript(count);
  // Starts from the good script and adds or replaces entries by command. A key may be a verb
  // alone, such as TOP, which serves the header of whichever message is asked for, or a command
  // with its argument, such as UIDL 2, for one particular answer.
  for (const auto& [command, reply] : replies) script[command] = {Write(reply)};
  return script;
}

// Message numbers come from the position, starting at 1: Listing({"a", "b"}) gives the lines "1 a"
// and "2 b" between the +OK line and the closing dot. As each line starts with a digit, no id can
// be mistaken for that dot, and no dot stuffing is needed.
std::string Listing(const std::vector<std::string>& ids) {
  std::string text = "+OK\r\n";
  for (size_t i = 0; i < ids.size(); ++i) text += std::to_string(i + 1) + " " + ids[i] + "\r\n";
  return text + ".\r\n";
}

// The same header answers for each message, so the balloons cannot show which ones were asked for;
// the TOP lines in lastSent do that.
const char kHeader[] = "+OK\r\nReceived: by example\r\nFrom: Carol <carol@example.com>\r\nSubject: Hi\r\n.\r\n";

struct NewMailCase {
  const char* name;
  // One script per check, run in this order in one program state, so each check builds on the ids
  // and count the one before it left.
  std::vector<Pop3Script> checks;
  std::vector<std::string> lastSent;   // what the last check sent after STAT, QUIT included
  std::vector<std::string> balloons;   // every balloon, in order
  std::string logged;                  // a line of the last check's log, or ""
};

class NewMailCheck : public AppTestWithParam<NewMailCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(NewMailCheck, AnnouncesWhatTheIdsSayIsNew) {
  const NewMailCase& c = GetParam();
  App.settings.Notify = 1;
  App.settings.WhenToNotify = 1;
  // The server needs a script before its port can be known, so it starts with the first one; the
  // loop then sets that same script again before check 0.
  Pop3Server server(c.checks[0]);
  PointAt("127.0.0.1", server.Port());
  size_t before = 0;
  for (size_t i = 0; i < c.checks.size(); ++i) {
    SCOPED_TRACE("check " + std::to_string(i));
    server.UseScript(c.checks[i]);
    // Taken after the earlier session has ended on both sides, so after the loop it holds the
    // number of lines sent before the last check.
    before = server.Lines().size();
    StartCheck();
    // Waits for both sides, because the server's record may lag behind the program's view of the
    // session. The server's count runs over all checks so far: the third check, i = 2, waits for 3
    // closed sessions.
    ASSERT_TRUE(WaitFor([&] { return SessionEnded() && server.ClosedByServer() == static_cast<int>(i) + 1; }))
        << Log();
  }
  std::vector<std::string> lines = server.Lines();
  // Skips the last check's first three lines, the log-in and STAT, so that the comparison starts
  // with the commands that depend on the ids.
  std::vector<std::string> afterStat(lines.begin() + static_cast<long>(before) + 3, lines.end());
  EXPECT_EQ(afterStat, c.lastSent);
  std::vector<std::string> texts;
  // Balloons are gathered over all checks, not just the last, so a check that should stay silent
  // shows up as an extra entry if it speaks.
  for (const auto& balloon : platform_testing::Balloons()) texts.push_back(balloon.text);
  EXPECT_EQ(texts, c.balloons);
  if (!c.logged.empty()) {
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  // Looks at the lines of every check: finding new mail must neither download nor delete a
  // message. rfind with position 0 matches at the start of the line alone, so an id containing
  // such a word would not count.
  for (const std::string& line : lines) {
    EXPECT_NE(line.rfind("RETR", 0), 0u);
    EXPECT_NE(line.rfind("DELE", 0), 0u);
  }
}

std::vector<std::string> Numbers(int n) {
  std::vector<std::string> ids;
  for (int i = 1; i <= n; ++i) ids.push_back("id" + std::to_string(i));
  return ids;
}

// OneMoreAfterADeletion shows why the count is not enough: 3 messages become 4, yet number 3 now
// has id d instead of c, so the full list is fetched and both d and e are new. POP3 allows ids of
// 1 to 70 characters from 0x21 to 0x7E, so 71 characters or a control byte make the check fall
// back on the count: 5 - 2 gives 3 new messages. With seven new messages the list is asked for at
// once, without UIDL 1 first.
INSTANTIATE_TEST_SUITE_P(
    Table, NewMailCheck,
    ::testing::Values(
        NewMailCase{"NothingChangedAsksForTheLastIdOnly",
                    {Check(2, {{"UIDL", Listing({"a", "b"})}}), Check(2, {{"UIDL 2", "+OK 2 b\r\n"}})},
                    {"UIDL 2\r\n", "QUIT\r\n"},
                    {"2 new messages"},
                    ""},
        NewMailCase{"AChangedLastIdAsksForTheListAndTheNewHeader",
                    {Check(2, {{"UIDL", Listing({"a", "b"})}}),
                     Check(2, {{"UIDL 2", "+OK 2 c\r\n"}, {"UIDL", Listing({"a", "c"})}, {"TOP", kHeader}})},
                    {"UIDL 2\r\n", "UIDL\r\n", "TOP 2 0\r\n", "QUIT\r\n"},
                    {"2 new messages", "Carol: Hi"},
                    "recv: "},
        NewMailCase{"OneMoreAsksForItsIdAlone",
                    {Check(2, {{"UIDL", Listing({"a", "b"})}}),
                     Check(3, {{"UIDL 2", "+OK 2 b\r\n"}, {"UIDL 3", "+OK 3 c\r\n"}, {"TOP", kHeader}})},
                    {"UIDL 2\r\n", "UIDL 3\r\n", "TOP 3 0\r\n", "QUIT\r\n"},
                    {"2 new messages", "Carol: Hi"},
                    ""},
        NewMailCase{"OneMoreAfterADeletionAsksForTheList",
                    {Check(3, {{"UIDL", Listing({"a", "b", "c"})}}),
                     Check(4, {{"UIDL 3", "+OK 3 d\r\n"}, {"UIDL", Listing({"a", "c", "d", "e"})}, {"TOP", kHeader}})},
                    {"UIDL 3\r\n", "UIDL\r\n", "TOP 4 0\r\n", "TOP 3 0\r\n", "QUIT\r\n"},
                    {"3 new messages", "Carol: Hi\nCarol: Hi"},
                    ""},
        NewMailCase{"RefusedIdsJudgeByTheCount",
                    {Check(2, {{"UIDL", Listing({"a", "b"})}}),
                     Check(5, {{"UIDL 2", "+OK 2 b\r\n"}, {"UIDL 3", "+OK 3 c\r\n"},
                               {"UIDL 4", "+OK 4 " + std::string(71, 'x') + "\r\n"}, {"UIDL 5", "+OK 5 e\r\n"}})},
                    {"UIDL 2\r\n", "UIDL 3\r\n", "UIDL 4\r\n", "UIDL 5\r\n", "QUIT\r\n"},
                    {"2 new messages", "3 new messages"},
                    "UIDL: 1 ids the protocol does not allow; new mail by the count\n"},
        NewMailCase{"ControlByteInAnIdIsRefused",
                    {Check(1, {{"UIDL", Listing({"a"})}}),
                     Check(3, {{"UIDL 1", "+OK 1 z\r\n"}, {"UIDL", Listing({"z", "b\x01", "c"})}})},
                    {"UIDL 1\r\n", "UIDL\r\n", "QUIT\r\n"},
                    {"1 new message", "2 new messages"},
                    "ids the protocol does not allow"},
        NewMailCase{"WithoutUidlTheCountJudges", {GoodScript(2), GoodScript(2), GoodScript(3)},
                    {"UIDL\r\n", "QUIT\r\n"},
                    {"2 new messages", "1 new message"},
                    ""},
        NewMailCase{"SevenNewNameTheNewestFiveAndTheRest",
                    {Check(1, {{"UIDL", Listing({"old"})}}),
                     Check(8, {{"UIDL", Listing([] {
                                  std::vector<std::string> ids = Numbers(7);
                                  // The known id goes to the front so that it keeps number 1 and
                                  // the new ones take 2 to 8. TOP then runs from 8 down to 4, and
                                  // messages 2 and 3 become "and 2 more".
                                  ids.insert(ids.begin(), "old");
                                  return ids;
                                }())},
                               {"TOP", kHeader}})},
                    {"UIDL\r\n", "TOP 8 0\r\n", "TOP 7 0\r\n", "TOP 6 0\r\n", "TOP 5 0\r\n", "TOP 4 0\r\n", "QUIT\r\n"},
                    {"1 new message",
                     "Carol: Hi\nCarol: Hi\nCarol: Hi\nCarol: Hi\nCarol: Hi\nand 2 more"},
                    ""}),
    test_support::CaseName());

}  // namespace
