// New mail on IMAP accounts by UIDVALIDITY and UIDs against the scripted server: the first check's baseline,
// nothing new without a search, a new message searched for and named, the "n:*" edge, a changed UIDVALIDITY,
// a restart, more new messages than are named, a refused FETCH; and while idling, a new message named once.
#include <gtest/gtest.h>

#include <filesystem>

#include "check/check.h"
#include "check/check_fixture.h"
#include "check/imap_dialogue.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

namespace {

using namespace test_support;

const char kFetchItems[] = " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n";
const char kNewLine[] = "Zo\xC3\xAB Example: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";

// One FETCH response: a header literal for the UID, its sender and subject in encoded words of two charsets.
std::string Header(long long uid, int number, const std::string& name = "=?UTF-8?B?Wm/DqyBFeGFtcGxl?=") {
  std::string header = "From: " + name + " <zoe@example.com>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n\r\n";
  return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) +
         " BODY[HEADER.FIELDS (FROM SUBJECT)] {" + std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
}

struct Mailbox {
  int unseen;
  long long next, validity;
};

// A server without IDLE: its STATUS answer, then the new messages' search and headers as given
// (their replies by the whole command line, without its tag).
Pop3Script Check(Mailbox box, const std::string& search = "", const std::string& searchReply = "",
                 const std::string& fetch = "", const std::string& fetchReply = "") {
  Pop3Script script = {
      {kGreeting, {Write("* OK [CAPABILITY IMAP4rev1] ready\r\n")}},
      {"LOGIN", {Write(std::string(kTag) + " OK [CAPABILITY IMAP4rev1] logged in\r\n")}},
      {"STATUS", {Write("* STATUS INBOX (MESSAGES 5 UNSEEN " + std::to_string(box.unseen) + " UIDNEXT " +
                        std::to_string(box.next) + " UIDVALIDITY " + std::to_string(box.validity) + ")\r\n" +
                        kTag + " OK done\r\n")}},
      {"EXAMINE", {Write("* 5 EXISTS\r\n" + std::string(kTag) + " OK [READ-ONLY] done\r\n")}},
      {"LOGOUT", {Write("* BYE bye\r\n" + std::string(kTag) + " OK done\r\n"), Close()}}};
  if (!search.empty()) script["a4 " + search] = {Write(searchReply + "a4 OK done\r\n")};
  if (!fetch.empty()) script["a5 " + fetch] = {Write(fetchReply)};
  return script;
}

struct Round {
  Pop3Script script;
  bool restart = false;  // the program starts anew before it: nothing of this run is kept but the files
};

struct UidCase {
  const char* name;
  std::vector<Round> checks;
  std::vector<std::string> lastSent;  // what the last check sent after STATUS, LOGOUT included
  std::vector<std::string> balloons;  // every balloon, in order
  std::string logged;                 // a line of the log, or ""
  std::string file;                   // the UIDs file's last line afterwards
};

void PrintTo(const UidCase& c, std::ostream* os) { *os << c.name; }

class ImapNewMail : public AppTestWithParam<UidCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(ImapNewMail, AnnouncesWhatTheUidsSayIsNew) {
  const UidCase& c = GetParam();
  App.settings.Notify = 1;
  App.settings.WhenToNotify = 1;
  Pop3Server server(c.checks[0].script);
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = PROTOCOL_IMAP;
  size_t before = 0;
  for (size_t i = 0; i < c.checks.size(); ++i) {
    SCOPED_TRACE("check " + std::to_string(i));
    if (c.checks[i].restart) ResetSession(&App.Sessions[0], 0);
    server.UseScript(c.checks[i].script);
    before = server.Lines().size();
    StartCheck();
    ASSERT_TRUE(WaitFor([&] { return SessionEnded() && server.ClosedByServer() == static_cast<int>(i) + 1; }))
        << Log();
  }
  std::vector<std::string> lines = server.Lines();
  std::vector<std::string> afterStatus(lines.begin() + static_cast<long>(before) + 2, lines.end());
  EXPECT_EQ(afterStatus, c.lastSent);
  std::vector<std::string> texts;
  for (const auto& balloon : platform_testing::Balloons()) texts.push_back(balloon.text);
  EXPECT_EQ(texts, c.balloons);
  if (!c.logged.empty()) {
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  EXPECT_EQ(Log().find("From: "), std::string::npos) << "header lines stay out of the log";
  std::string file = ReadFileBytes(store.StateHome() + "/Tindrell/mailbox-uids-1");
  EXPECT_EQ(file, "Tindrell mailbox uids 1\nbob@127.0.0.1:" + std::to_string(server.Port()) + "\n" + c.file + "\n");
  for (const std::string& line : lines) {
    for (const char* changing : {" SELECT", " STORE", " EXPUNGE", " COPY", " MOVE"}) {
      EXPECT_EQ(line.find(changing), std::string::npos) << line;
    }
    if (line.find(" FETCH ") != std::string::npos) {
      EXPECT_NE(line.find(kFetchItems), std::string::npos) << line;
    }
  }
}

const std::vector<std::string> kLogout = {"a3 LOGOUT\r\n"};

std::string Fetch(const std::string& uids) { return "UID FETCH " + uids + std::string(kFetchItems, strlen(kFetchItems) - 2); }

// Seven new ones, 9 to 15: the five newest are asked for.
std::string SevenHeaders() {
  std::string replies;
  for (int uid = 11; uid <= 15; ++uid) replies += Header(uid, uid - 10);
  return replies + "a5 OK done\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImapNewMail,
    ::testing::Values(
        UidCase{"TheFirstCheckSetsTheBaselineAndTheCountJudges", {{Check({2, 9, 7})}}, kLogout, {"2 new messages"},
                "", "7 9"},
        UidCase{"NothingCameAsksNothingMore", {{Check({2, 9, 7})}, {Check({2, 9, 7})}}, kLogout, {"2 new messages"},
                "", "7 9"},
        UidCase{"OneCameIsSearchedForAndNamed",
                {{Check({2, 9, 7})},
                 {Check({3, 10, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 9\r\n", Fetch("9"),
                        Header(9, 5) + "a5 OK done\r\n")}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 " + Fetch("9") + "\r\n",
                 "a6 LOGOUT\r\n"},
                {"2 new messages", kNewLine}, "", "7 10"},
        UidCase{"OneGoneAndOneCameWithTheSameCountIsNamed",
                {{Check({3, 9, 7})},
                 {Check({3, 10, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 9\r\n", Fetch("9"),
                        Header(9, 3) + "a5 OK done\r\n")}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 " + Fetch("9") + "\r\n",
                 "a6 LOGOUT\r\n"},
                {"3 new messages", kNewLine}, "", "7 10"},
        // The new one was read elsewhere: "9:*" still takes in the highest UID, 8, which is not new.
        UidCase{"TheHighestUidBelowTheRangeIsNotNew",
                {{Check({2, 9, 7})}, {Check({2, 10, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 8\r\n")}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 LOGOUT\r\n"},
                {"2 new messages"}, "", "7 10"},
        UidCase{"AChangedUidValidityIsANewBaselineWithOneLogLine",
                {{Check({2, 9, 7})}, {Check({3, 4, 8})}}, kLogout, {"2 new messages"},
                "UIDVALIDITY changed from 7 to 8; the mailbox's messages are the new baseline\n", "8 4"},
        // UIDVALIDITY past 32 bits is no baseline: the count judges, and the file keeps what it had.
        UidCase{"AUidValidityNoUidCanHaveIsNoBaseline", {{Check({2, 9, 7})}, {Check({3, 10, 4294967296LL})}},
                kLogout, {"2 new messages", "1 new message"}, "", "7 9"},
        UidCase{"ARestartAnnouncesNothingThatWasThere",
                {{Check({2, 9, 7})}, {Check({2, 9, 7}), true}}, kLogout, {"2 new messages"}, "", "7 9"},
        UidCase{"ARestartNamesWhatCameSince",
                {{Check({2, 9, 7})},
                 {Check({3, 10, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 9\r\n", Fetch("9"),
                        Header(9, 5) + "a5 OK done\r\n"),
                  true}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 " + Fetch("9") + "\r\n",
                 "a6 LOGOUT\r\n"},
                {"2 new messages", kNewLine}, "", "7 10"},
        UidCase{"SevenNewNameTheNewestFiveAndTheRest",
                {{Check({2, 9, 7})},
                 {Check({9, 16, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 9 10 11 12 13 14 15\r\n",
                        Fetch("15,14,13,12,11"), SevenHeaders())}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 " + Fetch("15,14,13,12,11") + "\r\n",
                 "a6 LOGOUT\r\n"},
                {"2 new messages", std::string(kNewLine) + "\n" + kNewLine + "\n" + kNewLine + "\n" + kNewLine + "\n" +
                                       kNewLine + "\nand 2 more"},
                "", "7 16"},
        UidCase{"ARefusedFetchStillTellsHowManyCame",
                {{Check({2, 9, 7})},
                 {Check({3, 10, 7}, "UID SEARCH UNSEEN UID 9:*", "* SEARCH 9\r\n", Fetch("9"), "a5 NO not now\r\n")}},
                {"a3 EXAMINE \"INBOX\"\r\n", "a4 UID SEARCH UNSEEN UID 9:*\r\n", "a5 " + Fetch("9") + "\r\n",
                 "a6 LOGOUT\r\n"},
                {"2 new messages", "1 new message"}, "No headers: a5 NO not now", "7 10"}),
    test_support::CaseName());

// The file a run before left: only a whole one of this account's server and user is a baseline.
struct FileCase {
  const char* name;
  std::string text;  // "@" stands for the account's "user@server:port"
  std::vector<std::string> balloons;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ImapUidsFile : public AppTestWithParam<FileCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(ImapUidsFile, IsABaselineOnlyWhenWholeAndTheAccounts) {
  const FileCase& c = GetParam();
  App.settings.Notify = 1;
  App.settings.WhenToNotify = 1;
  Pop3Server server(Check({2, 9, 7}));
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = PROTOCOL_IMAP;
  std::string identity = "bob@127.0.0.1:" + std::to_string(server.Port());
  std::string text = c.text;
  if (size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, identity);
  std::string folder = store.StateHome() + "/Tindrell";
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder + "/mailbox-uids-1", text);
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return SessionEnded() && server.ClosedByServer() == 1; })) << Log();
  std::vector<std::string> texts;
  for (const auto& balloon : platform_testing::Balloons()) texts.push_back(balloon.text);
  EXPECT_EQ(texts, c.balloons);
  EXPECT_EQ(server.Lines().size(), 3u) << "LOGIN, STATUS, LOGOUT";
  EXPECT_EQ(ReadFileBytes(folder + "/mailbox-uids-1"), "Tindrell mailbox uids 1\n" + identity + "\n7 9\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImapUidsFile,
    ::testing::Values(FileCase{"TheAccountsOwnIsTheBaseline", "Tindrell mailbox uids 1\n@\n7 9\n", {}},
                      FileCase{"AnotherUsersIsNone", "Tindrell mailbox uids 1\nann@127.0.0.1:143\n7 9\n",
                               {"2 new messages"}},
                      FileCase{"ACutOneIsNone", "Tindrell mailbox uids 1\n@\n7 9", {"2 new messages"}},
                      FileCase{"OneWithMoreLinesIsNone", "Tindrell mailbox uids 1\n@\n7 9\n7 9\n", {"2 new messages"}},
                      FileCase{"ALaterFormatIsNone", "Tindrell mailbox uids 2\n@\n7 9\n", {"2 new messages"}},
                      FileCase{"NoNumbersIsNone", "Tindrell mailbox uids 1\n@\nseven nine\n", {"2 new messages"}}),
    test_support::CaseName());

// A server that idles: after the first check's baseline (UIDNEXT 9), a delivery brings UID 9, then an
// expunge; the new one is named once.
TEST_F(CheckTest, ANewMessageWhileIdlingIsNamedOnce) {
  App.settings.Notify = 1;
  App.settings.WhenToNotify = 1;
  const std::string caps = "IMAP4rev1 IDLE";
  Pop3Script script = {
      {kGreeting, {Write("* OK [CAPABILITY " + caps + "] ready\r\n")}},
      {"LOGIN", {Write(std::string(kTag) + " OK [CAPABILITY " + caps + "] logged in\r\n")}},
      {"STATUS", {Write("* STATUS INBOX (MESSAGES 2 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 7)\r\n" + std::string(kTag) +
                        " OK done\r\n")}},
      {"EXAMINE", {Write("* 2 EXISTS\r\n" + std::string(kTag) + " OK [READ-ONLY] done\r\n")}},
      {"a4 IDLE", {Write("+ idling\r\n"), Hold(), Write("* 3 EXISTS\r\n")}},
      {"DONE", {Write("a4 OK idle done\r\n")}},
      {"a5 UID SEARCH UNSEEN", {Write("* SEARCH 3 5 9\r\na5 OK done\r\n")}},
      // Mail goes elsewhere while the headers come: the count is searched for again.
      {"a6 " + Fetch("9"), {Write(Header(9, 3) + "* 1 EXPUNGE\r\na6 OK done\r\n")}},
      {"a7 UID SEARCH UNSEEN", {Write("* SEARCH 5 9\r\na7 OK done\r\n")}},
      {"a8 IDLE", {Write("+ idling\r\n")}}};
  Pop3Server server(script);
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = PROTOCOL_IMAP;
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; })) << Log();
  server.Release();
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 9u && App.Sessions[0].Step == IMAP_IDLE; })) << Log();
  EXPECT_EQ(server.Lines(),
            (std::vector<std::string>{"a1 LOGIN \"bob\" \"secret\"\r\n",
                                      "a2 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n",
                                      "a3 EXAMINE \"INBOX\"\r\n", "a4 IDLE\r\n", "DONE\r\n", "a5 UID SEARCH UNSEEN\r\n",
                                      "a6 " + Fetch("9") + "\r\n", "a7 UID SEARCH UNSEEN\r\n", "a8 IDLE\r\n"}));
  std::vector<std::string> texts;
  for (const auto& balloon : platform_testing::Balloons()) texts.push_back(balloon.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"2 new messages", kNewLine}));
  EXPECT_EQ(App.RecentMailCount, 1);
  EXPECT_STREQ(App.RecentMail[0], kNewLine);
  EXPECT_TRUE(ReadFileBytes(store.StateHome() + "/Tindrell/mailbox-uids-1").ends_with("\n7 10\n"));
  EXPECT_NE(platform_testing::Tray().tip.find(" - 2 unread messages"), std::string::npos);
}

}  // namespace
