// IMAP checks against the scripted server, case by case: what the server receives, the face, the tip, the boxes,
// and whether the session stays open idling.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "check/check.h"
#include "check/check_fixture.h"
#include "check/imap_dialogue.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// kLinesReceived serves the rows that stay connected and idle, and refusals that can be judged
// once LOGOUT has arrived.
enum Until { kSessionEnds, kLinesReceived };

// The last two fields have defaults, so a row gives them only if it needs another security or
// user. The others are filled by position.
struct ImapCase {
  const char* name;
  Pop3Script script;
  const char* releaseWhenLogged;  // lets the server's Hold go on once the log holds this
  Until until;
  std::vector<std::string> received;  // exactly what the server gets, in order
  int icon;
  // Read in two ways: text that begins with "Error:" is compared with the whole tip, other text
  // must be the tip's ending.
  const char* tipEnd;  // how the tip ends
  std::vector<std::string> boxes;
  // Looked at in the rows that wait for lines and end idling.
  int step;        // Step at the end
  bool idling;     // the session stays open between results
  int security = SECURITY_NONE;
  const char* user = "bob";
};

void PrintTo(const ImapCase& c, std::ostream* os) { *os << c.name; }

// Besides command words, the keys below include a whole tagged line, "a6 UID FETCH 9 ...", so that
// this UID command gets another answer than UID SEARCH. "BO\"B" is the upper-case first word of
// the line that follows a literal's announcement.
Pop3Script With(Pop3Script script, const std::string& command, Pop3Reply reply) {
  if (reply.empty()) script.erase(command);
  else script[command] = reply;
  return script;
}

// kTag stands for the tag of the command being answered: STATUS goes out as a1, a2 or a3 depending
// on the row, and this one text answers it each time. UIDNEXT 9 later decides which UIDs are new
// mail.
std::string Status(int unseen) {
  return "* STATUS INBOX (MESSAGES 5 UNSEEN " + std::to_string(unseen) + " UIDNEXT 9 UIDVALIDITY 1)\r\n" +
         kTag + " OK done\r\n";
}

// A server that lists caps in its greeting and after the login, and closes after LOGOUT.
Pop3Script ImapScript(int unseen, const std::string& caps = "IMAP4rev1") {
  // The same capabilities stand in the greeting and in the answers to CAPABILITY and LOGIN, so a
  // row that replaces one of these can show the client asking for them. The Close after LOGOUT's
  // answer lets a finished check reach the end of its session.
  return {{kGreeting, {Write("* OK [CAPABILITY " + caps + "] ready\r\n")}},
          {"CAPABILITY", {Write("* CAPABILITY " + caps + "\r\n" + kTag + " OK done\r\n")}},
          {"LOGIN", {Write(std::string(kTag) + " OK [CAPABILITY " + caps + "] logged in\r\n")}},
          {"STATUS", {Write(Status(unseen))}},
          {"LOGOUT", {Write("* BYE bye\r\n" + std::string(kTag) + " OK done\r\n"), Close()}}};
}

// A server that idles: EXAMINE's answer, "+" to IDLE, then after a Hold what the case gives.
Pop3Script IdleScript(const std::string& whileIdling) {
  // DONE has no tag of its own, and its answer must repeat the tag of the IDLE it ends. That is
  // written out as a4 because IDLE is the fourth command, after LOGIN, STATUS and EXAMINE; a
  // script that changes this order needs another tag here. An empty whileIdling sends nothing
  // after the Hold.
  return With(With(With(ImapScript(2, "IMAP4rev1 IDLE"), "EXAMINE",
                        {Write("* FLAGS (\\Seen)\r\n* 5 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n" + std::string(kTag) +
                               " OK [READ-ONLY] done\r\n")}),
                   "IDLE", {Write("+ idling\r\n"), Hold(), Write(whileIdling)}),
              "DONE", {Write("a4 OK idle done\r\n")});
}

// As IdleScript, with UID SEARCH's answer.
Pop3Script IdleScript(const std::string& whileIdling, const std::string& search) {
  // The search text must bring its own line end, as the tagged OK follows it directly.
  return With(IdleScript(whileIdling), "UID", {Write(search + kTag + " OK done\r\n")});
}

// User and password go as quoted strings. A user with a quote or a backslash goes as a literal
// instead, which has its own rows.
const char kLogin[] = "a1 LOGIN \"bob\" \"secret\"\r\n";
// Fits the usual order with STATUS as the second command; rows where it gets another tag write the
// line out.
const char kStatus[] = "a2 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n";
const char kNoStartTls[] = "Error:  The server does not offer STARTTLS.\n";
// The count shown when idling begins comes from STATUS, before EXAMINE opens the mailbox
// read-only.
const std::vector<std::string> kIdleStart = {kLogin, kStatus, "a3 EXAMINE \"INBOX\"\r\n", "a4 IDLE\r\n"};

// Takes its own copy, so kIdleStart stays the same for the next row.
std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A literal's number counts bytes: bo"b has four, hence {4}, and the rest waits for the server's
// "+". With LITERAL+ it is {4+}, and since that script has no answer to LOGIN, a client that
// waited would fail. In the other direction {5} takes in INBOX, and the same response goes on to
// UNSEEN 6. Where TLS is missing or login is disabled, not even LOGOUT is expected. After a change
// while idling the count is the number of ids found: 7 8 9 gives 3.
const ImapCase kCases[] = {
    {"PlainCheckCountsUnseenAndLogsOut", ImapScript(2), nullptr, kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"},
     IDI_MAIL, " - 2 unread messages", {}, 0, false},
    {"OneUnreadMessage", ImapScript(1), nullptr, kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL,
     " - 1 unread message", {}, 0, false},
    {"NoUnreadGivesTheNoMailFace", ImapScript(0), nullptr, kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"},
     IDI_NOMAIL, " - 0 unread messages", {}, 0, false},
    {"GreetingWithoutCapabilitiesAsksForThem", With(ImapScript(2), kGreeting, {Write("* OK ready\r\n")}), nullptr,
     kSessionEnds, {"a1 CAPABILITY\r\n", "a2 LOGIN \"bob\" \"secret\"\r\n",
                    "a3 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n", "a4 LOGOUT\r\n"},
     IDI_MAIL, " - 2 unread messages", {}, 0, false},
    {"LoginWithoutCapabilitiesAsksAgain", With(ImapScript(2), "LOGIN", {Write("a1 OK in\r\n")}), nullptr,
     kSessionEnds, {kLogin, "a2 CAPABILITY\r\n", "a3 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n",
                    "a4 LOGOUT\r\n"},
     IDI_MAIL, " - 2 unread messages", {}, 0, false},
    {"SplitLinesAreOneResponse",
     With(ImapScript(2), "STATUS", {Write("* STATUS INBOX (MESS"), Hold(), Write("AGES 5 UNSEEN 3)\r\na2 O"),
                                    Write("K done\r\n")}),
     "recv: * STATUS INBOX (MESS", kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL,
     " - 3 unread messages", {}, 0, false},
    {"UntaggedResponsesBetweenAreTaken",
     With(ImapScript(2), "STATUS", {Write("* 5 EXISTS\r\n* OK [UNSEEN 1] first\r\n* STATUS INBOX (UNSEEN 4)\r\n"
                                          "* FLAGS (\\Seen \\Answered)\r\n* 6 EXISTS\r\na2 OK done\r\n")}),
     nullptr, kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL, " - 4 unread messages", {}, 0, false},
    {"LiteralMailboxName",
     With(ImapScript(2), "STATUS", {Write("* STATUS {5}\r\nINBOX (MESSAGES 5 UNSEEN 6)\r\na2 OK done\r\n")}), nullptr,
     kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL, " - 6 unread messages", {}, 0, false},
    {"QuotedNameWithEscapesOfAnotherMailboxIsPassedOver",
     With(ImapScript(2), "STATUS", {Write("* STATUS \"a \\\"q\\\" (UNSEEN 9) \\\\\" (UNSEEN 9)\r\n"
                                          "* STATUS \"inbox\" (UNSEEN 7)\r\na2 OK done\r\n")}),
     nullptr, kSessionEnds, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL, " - 7 unread messages", {}, 0, false},
    {"UserWithAQuoteGoesAsALiteralAfterTheServersGoAhead",
     With(With(ImapScript(2), "LOGIN", {Write("+ go ahead\r\n")}), "BO\"B",
          {Write("a1 OK [CAPABILITY IMAP4rev1] in\r\n")}),
     nullptr, kSessionEnds, {"a1 LOGIN {4}\r\n", "bo\"b \"secret\"\r\n", kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL,
     " - 2 unread messages", {}, 0, false, SECURITY_NONE, "bo\"b"},
    {"LiteralPlusGoesWithoutWaiting",
     With(With(ImapScript(2, "IMAP4rev1 LITERAL+"), "LOGIN", {}), "B\\OB",
          {Write("a1 OK [CAPABILITY IMAP4rev1] in\r\n")}),
     nullptr, kSessionEnds, {"a1 LOGIN {4+}\r\n", "b\\ob \"secret\"\r\n", kStatus, "a3 LOGOUT\r\n"}, IDI_MAIL,
     " - 2 unread messages", {}, 0, false, SECURITY_NONE, "b\\ob"},
    {"ByeAtTheGreeting", With(ImapScript(2), kGreeting, {Write("* BYE too busy\r\n")}), nullptr, kSessionEnds, {},
     IDI_NETERROR, "Error:  Server refused the session. * BYE too busy ",
     {"Error:  Server refused the session.\n* BYE too busy\n"}, 0, false},
    {"CapabilityRefused", With(With(ImapScript(2), kGreeting, {Write("* OK hi\r\n")}), "CAPABILITY",
                               {Write("a1 BAD no\r\n")}),
     nullptr, kLinesReceived, {"a1 CAPABILITY\r\n", "a2 LOGOUT\r\n"}, IDI_NETERROR,
     "Error:  Server refused the session. a1 BAD no ", {"Error:  Server refused the session.\na1 BAD no\n"}, 0,
     false},
    {"LoginNo", With(ImapScript(2), "LOGIN", {Write("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}),
     nullptr, kLinesReceived, {kLogin, "a2 LOGOUT\r\n"}, IDI_NETERROR,
     "Error:  Login refused. a1 NO [AUTHENTICATIONFAILED] Authentication failed. ",
     {"Error:  Login refused.\na1 NO [AUTHENTICATIONFAILED] Authentication failed.\n"}, 0, false},
    {"LoginBad", With(ImapScript(2), "LOGIN", {Write("a1 BAD syntax\r\n")}), nullptr, kLinesReceived,
     {kLogin, "a2 LOGOUT\r\n"}, IDI_NETERROR, "Error:  Login refused. a1 BAD syntax ",
     {"Error:  Login refused.\na1 BAD syntax\n"}, 0, false},
    {"ByeDuringLogin", With(ImapScript(2), "LOGIN", {Write("* BYE going away\r\n"), Close()}), nullptr,
     kSessionEnds, {kLogin}, IDI_NETERROR, "Error:  Login refused. * BYE going away ",
     {"Error:  Login refused.\n* BYE going away\n"}, 0, false},
    {"StatusNo", With(ImapScript(2), "STATUS", {Write("a2 NO [NONEXISTENT] no such mailbox\r\n")}), nullptr,
     kLinesReceived, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_NETERROR,
     "Error:  STATUS refused. a2 NO [NONEXISTENT] no such mailbox ",
     {"Error:  STATUS refused.\na2 NO [NONEXISTENT] no such mailbox\n"}, 0, false},
    {"StatusBad", With(ImapScript(2), "STATUS", {Write("a2 BAD what\r\n")}), nullptr, kLinesReceived,
     {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_NETERROR, "Error:  STATUS refused. a2 BAD what ",
     {"Error:  STATUS refused.\na2 BAD what\n"}, 0, false},
    {"StatusWithoutUnseen", With(ImapScript(2), "STATUS", {Write("* STATUS INBOX (MESSAGES 5)\r\na2 OK done\r\n")}),
     nullptr, kLinesReceived, {kLogin, kStatus, "a3 LOGOUT\r\n"}, IDI_NETERROR,
     "Error:  STATUS reply without an unread count. a2 OK done ",
     {"Error:  STATUS reply without an unread count.\na2 OK done\n"}, 0, false},
    {"LoginDisabledInClearSendsNoPassword", ImapScript(2, "IMAP4rev1 LOGINDISABLED"), nullptr, kSessionEnds, {},
     IDI_NETERROR, "Error:  The server takes no login without TLS. ",
     {"Error:  The server takes no login without TLS.\n"}, 0, false},
    {"AMegabyteLiteralFailsCleanly",
     With(ImapScript(2), "STATUS", {Write("* STATUS {1048576}\r\n" + std::string(1048576, 'x') + " (UNSEEN 1)\r\n")}),
     nullptr, kSessionEnds, {kLogin, kStatus}, IDI_NETERROR, "Error:  The server sent a literal too large to take. ",
     {"Error:  The server sent a literal too large to take.\n"}, 0, false},
    {"StarttlsNotListedSendsNothing", ImapScript(2), nullptr, kSessionEnds, {}, IDI_NETERROR,
     "Error:  The server does not offer STARTTLS. ", {kNoStartTls}, 0, false, SECURITY_STARTTLS},
    {"StarttlsNotListedAfterAskingSendsNothingMore",
     With(ImapScript(2), kGreeting, {Write("* OK hi\r\n")}), nullptr, kSessionEnds, {"a1 CAPABILITY\r\n"},
     IDI_NETERROR, "Error:  The server does not offer STARTTLS. ", {kNoStartTls}, 0, false, SECURITY_STARTTLS},
    {"StarttlsRefusedSendsNothingMore",
     With(ImapScript(2, "IMAP4rev1 STARTTLS"), "STARTTLS", {Write("a1 NO not now\r\n")}), nullptr, kSessionEnds,
     {"a1 STARTTLS\r\n"}, IDI_NETERROR, "Error:  The server does not offer STARTTLS. ", {kNoStartTls}, 0, false,
     SECURITY_STARTTLS},
    {"PreauthSkipsTheLogin", With(ImapScript(2), kGreeting, {Write("* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n")}),
     nullptr, kSessionEnds, {"a1 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n", "a2 LOGOUT\r\n"},
     IDI_MAIL, " - 2 unread messages", {}, 0, false},
    {"IdleListedStaysOpenIdling", IdleScript(""), nullptr, kLinesReceived, kIdleStart, IDI_MAIL,
     " - 2 unread messages", {}, IMAP_IDLE, true},
    // UID 9 is at the first check's UIDNEXT: its header is asked for, and the server's silence names nobody.
    {"NewMailWhileIdlingIsCountedAndIdlesAgain",
     With(IdleScript("* 6 EXISTS\r\n* 1 RECENT\r\n", "* SEARCH 7 8 9\r\n"),
          "a6 UID FETCH 9 (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])", {Write("a6 OK done\r\n")}),
     "send a4 IDLE", kLinesReceived,
     Then(kIdleStart, {"DONE\r\n", "a5 UID SEARCH UNSEEN\r\n",
                       "a6 UID FETCH 9 (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n", "a7 IDLE\r\n"}),
     IDI_MAIL, " - 3 unread messages", {}, IMAP_IDLE, true},
    {"FlagsChangedElsewhereLowerTheCount",
     IdleScript("* 2 FETCH (FLAGS (\\Seen))\r\n", "* SEARCH 4\r\n"),
     "send a4 IDLE", kLinesReceived, Then(kIdleStart, {"DONE\r\n", "a5 UID SEARCH UNSEEN\r\n", "a6 IDLE\r\n"}),
     IDI_MAIL, " - 1 unread message", {}, IMAP_IDLE, true},
    {"ExpungeWhileIdlingIsCounted",
     IdleScript("* 3 EXPUNGE\r\n", "* SEARCH\r\n"), "send a4 IDLE",
     kLinesReceived, Then(kIdleStart, {"DONE\r\n", "a5 UID SEARCH UNSEEN\r\n", "a6 IDLE\r\n"}), IDI_NOMAIL,
     " - 0 unread messages", {}, IMAP_IDLE, true},
    {"ByeWhileIdlingShowsTheErrorAndReconnects", IdleScript("* BYE server shutting down\r\n"), "send a4 IDLE",
     kSessionEnds, kIdleStart, IDI_NETERROR, "Error:  The server closed the connection. * BYE server shutting down ",
     {"Error:  The server closed the connection.\n* BYE server shutting down\n"}, 0, false},
    {"AnIdleTheServerEndsItselfIsBegunAgain", IdleScript("a4 OK IDLE ended by the server\r\n"), "send a4 IDLE",
     kLinesReceived, Then(kIdleStart, {"a5 IDLE\r\n"}), IDI_MAIL, " - 2 unread messages", {}, IMAP_IDLE, true},
    {"IdleRefusedLeavesAsWithoutIt", With(IdleScript(""), "IDLE", {Write("a4 BAD no idle\r\n")}), nullptr,
     kSessionEnds, Then(kIdleStart, {"a5 LOGOUT\r\n"}), IDI_MAIL, " - 2 unread messages", {}, 0, false},
};

class ImapDialogueTest : public AppTestWithParam<ImapCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(ImapDialogueTest, RunsAsScripted) {
  const ImapCase& c = GetParam();
  Pop3Server server(c.script);
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = PROTOCOL_IMAP;
  App.Accounts[0].Security = c.security;
  snprintf(App.Accounts[0].User, sizeof App.Accounts[0].User, "%s", c.user);
  server.UseScript(c.script);

  StartCheck();
  // The log shows that the app has taken what came before the Hold. In the split row "* STATUS
  // INBOX (MESS" is thus read by itself, and the rest has to be joined to it.
  if (c.releaseWhenLogged) {
    ASSERT_TRUE(WaitFor([&] { return Log().find(c.releaseWhenLogged) != std::string::npos; })) << Log();
    server.Release();
  }
  if (c.until == kSessionEnds) {
    ASSERT_TRUE(WaitFor(SessionEnded, 5000)) << Log();
  } else {
    ASSERT_TRUE(WaitFor([&] { return server.Lines().size() >= c.received.size(); })) << Log();
  }
  // Runs after both kinds of wait, so a line sent late is caught as well. A passing row spends the
  // full 150 ms here.
  EXPECT_FALSE(WaitFor([&] { return server.Lines().size() > c.received.size(); }, 150)) << "nothing more is sent";
  // The server has the IDLE line before the app has the answer "+ idling", so the step may lag
  // behind the lines.
  if (c.until == kLinesReceived && c.idling) {
    ASSERT_TRUE(WaitFor([&] { return App.Sessions[0].Step == c.step; })) << Log();
  }

  EXPECT_EQ(server.Lines(), c.received);
  EXPECT_EQ(platform_testing::Tray().icon, c.icon) << Log();
  // An error is the whole tip, as far as it shows; a result ends the tip.
  const std::string tip = platform_testing::Tray().tip, expected = c.tipEnd;
  // rfind with position 0 can match at the start alone, which makes this a test for the beginning
  // of the text.
  if (expected.rfind("Error:", 0) == 0) {
    // The tip field keeps one byte for its ending zero, so a long server line is expected cut at
    // the field's size less one.
    EXPECT_EQ(tip, expected.substr(0, sizeof App.TrayEntry.szTip - 1));
  } else {
    // The sizes are compared first because the subtraction is unsigned: with a tip shorter than
    // expected it would wrap round to a huge position, and compare would throw.
    EXPECT_TRUE(tip.size() >= expected.size() && tip.compare(tip.size() - expected.size(), std::string::npos, expected) == 0)
        << tip;
  }
  EXPECT_EQ(check.boxes, c.boxes);
  EXPECT_EQ(App.Sessions[0].Idling != 0, c.idling);
  if (c.idling) {
    // A mailbox can be quiet for a long time, so a deadline left running would end an idling
    // session that has nothing wrong with it.
    EXPECT_EQ(App.Sessions[0].DeadlineTimer, 0u) << "an idling session has no deadline";
  }
  // Holds for every row, whether the login went quoted, as a literal or not at all.
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImapDialogueTest, ::testing::ValuesIn(kCases), test_support::CaseName());

// An account that idles against the scripted server, for what happens after.
class ImapIdleTest : public CheckTest {
 protected:
  // ASSERT_TRUE returns from the function it stands in, so this one must be void, and a failure
  // here leaves the helper while the calling test goes on.
  void Idle(Pop3Server& server) {
    PointAt("127.0.0.1", server.Port());
    App.Accounts[0].Protocol = PROTOCOL_IMAP;
    StartCheck();
    // Waits for the step rather than for the IDLE line, so that the app has taken the server's "+"
    // before the test continues.
    ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; })) << Log();
  }
  // Four lines: LOGIN, STATUS, EXAMINE and IDLE. The tests add the number they expect after these.
  size_t LinesAfterIdle() { return kIdleStart.size(); }
  std::vector<std::string> LinesSince(Pop3Server& server, size_t from) {
    // Both iterators come from this one copy, so lines arriving meanwhile cannot bring them out of
    // step.
    std::vector<std::string> lines = server.Lines();
    // The min keeps the start from running past the end: from 4, six lines give the last two and
    // three lines give an empty list.
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
  }
};

TEST_F(ImapIdleTest, KeepAlivesAreOnWhileIdling) {
  Pop3Server server(IdleScript(""));
  Idle(server);
  // Goes from the app's SOCKET to the system's own descriptor, which getsockopt needs.
  int fd = platform_testing::SocketDescriptor(App.Sessions[0].Socket);
  ASSERT_GE(fd, 0);
  int on = 0, idle = 0, interval = 0;
  // getsockopt reads this as the buffer's size and writes back the length used. The three options
  // are ints, so it can serve again without being reset.
  socklen_t size = sizeof on;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size), 0);
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size), 0);
  EXPECT_EQ(on, 1);
  // In seconds: the first probe goes after a minute without traffic, and the next ones follow 10
  // seconds apart.
  EXPECT_EQ(idle, 60);
  EXPECT_EQ(interval, 10);
}

TEST_F(ImapIdleTest, TheIntervalsTickLeavesItAndCheckNowCountsAfresh) {
  // The four ids in the search answer make the tip's 4. They lie below UIDNEXT 9, so no UID FETCH
  // goes out between the search and the new IDLE.
  Pop3Server server(IdleScript("", "* SEARCH 3 4 5 6\r\n"));
  Idle(server);
  server.Release();  // nothing more comes while it idles
  // With 0 the check counts as the interval's and leaves an idling session alone. With 1, further
  // down, the same StartCheck makes the session count again.
  App.CheckByUser = 0;
  StartCheck();
  // Expected to time out: the 200 ms give an unwanted DONE time to arrive.
  EXPECT_FALSE(WaitFor([&] { return server.Lines().size() > LinesAfterIdle(); }, 200));
  EXPECT_EQ(App.Sessions[0].Step, IMAP_IDLE);
  EXPECT_EQ(server.Connections(), 1);

  App.CheckByUser = 1;
  StartCheck();
  // The three further lines are DONE, the search and the new IDLE. They go over the connection
  // that was idling, so the number of connections stays at 1.
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == LinesAfterIdle() + 3; })) << Log();
  EXPECT_EQ(LinesSince(server, LinesAfterIdle()),
            (std::vector<std::string>{"DONE\r\n", "a5 UID SEARCH UNSEEN\r\n", "a6 IDLE\r\n"}));
  EXPECT_EQ(server.Connections(), 1);
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; }));
  EXPECT_NE(platform_testing::Tray().tip.find(" - 4 unread messages"), std::string::npos);
}

TEST_F(ImapIdleTest, TheIdleTimerRenewsIdleWithoutASearch) {
  Pop3Server server(IdleScript(""));
  Idle(server);
  server.Release();
  EXPECT_NE(App.Sessions[0].IdleTimer, 0u);
  // The handler is called by hand, so the test need not wait for the timer to run out.
  ASSERT_TRUE(OnImapTimer(ID_TIMER_IDLE));
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == LinesAfterIdle() + 2; })) << Log();
  // DONE takes no tag, so the renewed IDLE is a5, the next after a4. The server has reported no
  // change, so there is nothing to search for.
  EXPECT_EQ(LinesSince(server, LinesAfterIdle()), (std::vector<std::string>{"DONE\r\n", "a5 IDLE\r\n"}));
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; }));
}

TEST_F(ImapIdleTest, TheDeadlineEndsAServerThatNeverAnswersDone) {
  // The EXISTS after the Hold makes the client send DONE, and with that entry removed no answer
  // comes.
  Pop3Server server(With(IdleScript("* 6 EXISTS\r\n"), "DONE", {}));
  Idle(server);
  // Set once the session idles, so that the login keeps the usual deadline, and before the
  // release, so that it is in force when DONE goes out.
  App.CheckDeadlineMs = 300;
  server.Release();
  ASSERT_TRUE(WaitFor(SessionEnded)) << Log();
  EXPECT_EQ(LinesSince(server, LinesAfterIdle()), std::vector<std::string>{"DONE\r\n"});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  // 10060 is Winsock's code for a timeout. The line ends of the error text show as blanks.
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  No answer from the server. WSA Error: 10060 ");
  EXPECT_NE(App.Sessions[0].ReconnectTimer, 0u) << "it reconnects";
}

// After a BYE: 5 s, 30 s, 2 min, then the interval's checks; an attempt that idles again starts the series anew.
TEST_F(ImapIdleTest, ByeReconnectsAfterEachDelayThenLeavesItToTheInterval) {
  Pop3Server server(IdleScript("* BYE shutting down\r\n"));
  Idle(server);
  // Meant for the connections to come: the reply already under the Hold still runs on to its BYE.
  // Each reconnect is then turned away at the greeting.
  server.UseScript(With(ImapScript(2), kGreeting, {Write("* BYE not yet\r\n"), Close()}));
  server.Release();
  ASSERT_TRUE(WaitFor(SessionEnded)) << Log();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // The drop, or the attempt before, must have set the timer; otherwise calling its handler
    // would prove nothing.
    ASSERT_NE(App.Sessions[0].ReconnectTimer, 0u) << attempt;
    // Called by hand, so the delays of 5, 30 and 120 seconds need not pass. The log below shows
    // that they were the ones chosen.
    ASSERT_TRUE(OnImapTimer(ID_TIMER_RECONNECT));
    // The connection that idled counts as the first, so attempt 1 makes 2 and attempt 3 makes 4.
    ASSERT_TRUE(WaitFor([&] { return server.Connections() == attempt + 1 && SessionEnded(); })) << Log();
  }
  EXPECT_EQ(App.Sessions[0].ReconnectTimer, 0u) << "the interval's checks take over";
  EXPECT_TRUE(LoggedInOrder(Log(), {"Reconnect in 5 s\n", "Reconnect in 30 s\n", "Reconnect in 120 s\n"}));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);

  server.UseScript(IdleScript(""));
  // The interval's check leaves an idling session alone, but this session has ended, so here it
  // connects.
  App.CheckByUser = 0;
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; })) << Log();
  // Reaching idle sets the count of attempts back, so a later drop begins again with the shortest
  // delay.
  EXPECT_EQ(App.Sessions[0].Reconnects, 0);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
}

TEST_F(ImapIdleTest, ADropReconnectsAndIdlesAgain) {
  // The server closes without a BYE, so the tip below holds the error text with no server line
  // after it.
  Pop3Server server(With(IdleScript(""), "IDLE", {Write("+ idling\r\n"), Hold(), Close()}));
  Idle(server);
  // Has to be in place before the reconnect. The Close under the Hold belongs to the reply already
  // begun and still takes place.
  server.UseScript(IdleScript(""));
  server.Release();
  ASSERT_TRUE(WaitFor(SessionEnded)) << Log();
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  The server closed the connection. ");
  ASSERT_TRUE(OnImapTimer(ID_TIMER_RECONNECT));
  ASSERT_TRUE(WaitFor([] { return App.Sessions[0].Step == IMAP_IDLE; })) << Log();
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
}

// Where the server takes no LOGIN, the password goes as AUTHENTICATE PLAIN's response, inside TLS only.
TEST_F(ImapIdleTest, LoginDisabledInsideTlsAuthenticatesWithPlain) {
  TestCertificates certificates;
  TrustOnly trust(certificates.CaFile());
  TlsServerScript script;
  script.certificateFile = certificates.CertificateFile(ServerCertificate::kGood);
  script.keyFile = certificates.KeyFile(ServerCertificate::kGood);
  // The greeting rules out LOGIN and offers PLAIN. The answers below have nothing for a LOGIN
  // command, so a client that sent one would get no further.
  script.records = {"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready\r\n"};
  script.reply = [](const std::string& line) -> std::string {
    // A "+" with nothing after its blank is an empty challenge, by which the server asks for the
    // response.
    if (line == "a1 AUTHENTICATE PLAIN\r\n") return "+ \r\n";
    // The response line has no tag of its own; the OK that follows bears a1, the tag of
    // AUTHENTICATE.
    if (line == "AGJvYgBzZWNyZXQ=\r\n") return "a1 OK [CAPABILITY IMAP4rev1] in\r\n";
    // Matched by its beginning, whatever items STATUS asks for; the exact line is compared further
    // down.
    if (line.rfind("a2 STATUS", 0) == 0) return "* STATUS INBOX (UNSEEN 5)\r\na2 OK done\r\n";
    if (line == "a3 LOGOUT\r\n") return "* BYE bye\r\na3 OK done\r\n";
    return "";
  };
  // The close after LOGOUT ends the session, which the test waits for.
  script.closeAfter = "a3 LOGOUT";
  TlsServer server(script);
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = PROTOCOL_IMAP;
  App.Accounts[0].Security = SECURITY_TLS;
  StartCheck();
  ASSERT_TRUE(WaitFor(SessionEnded, 10000)) << Log();
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"a1 AUTHENTICATE PLAIN\r\n", "AGJvYgBzZWNyZXQ=\r\n", kStatus,
                                                      "a3 LOGOUT\r\n"}));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_TRUE(LoggedInOrder(Log(), {"send a1 AUTHENTICATE PLAIN\r\n", "send (PLAIN response)\r\n"}));
  // Base64 is easily turned back into the password, so the encoded form must stay out of the log
  // as well as the plain one.
  EXPECT_EQ(Log().find("AGJvYgBzZWNyZXQ"), std::string::npos);
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

// Beside an idling IMAP account a POP3 one: the interval's tick checks the POP3 account and leaves the other
// idling; the round's tip holds both counts.
TEST_F(ImapIdleTest, TheIntervalsTickChecksTheAccountWithoutIdleOnly) {
  Pop3Server imap(IdleScript(""));
  Pop3Server pop3(GoodScript(4));
  AccountSettings& second = App.Accounts[1];
  // The defaults come first, so that the fields set below are not overwritten by them.
  SetDefaultAccount(&second);
  snprintf(second.Name, sizeof second.Name, "Old");
  snprintf(second.POPAddress, sizeof second.POPAddress, "127.0.0.1");
  snprintf(second.User, sizeof second.User, "ann");
  second.Port = pop3.Port();
  // Set before Idle starts the first check, so that this round takes in both accounts.
  App.AccountCount = 2;
  ResetSession(&App.Sessions[1], 1);
  snprintf(App.Accounts[0].Name, sizeof App.Accounts[0].Name, "Now");
  // The StartCheck in here begins the round for both accounts, so it also makes the POP3 server's
  // first connection.
  Idle(imap);
  imap.Release();
  // A closed socket alone could also mean a failed check; the result shows that a count came.
  ASSERT_TRUE(WaitFor([] { return App.Sessions[1].Socket == INVALID_SOCKET && App.Sessions[1].Result == RESULT_COUNT; }))
      << Log();
  for (int tick = 1; tick <= 2; ++tick) {
    App.CheckByUser = 0;
    StartCheck();
    // The first round's connection is included, so tick 1 makes 2 and tick 2 makes 3. Waiting for
    // the socket to close keeps the next tick from cutting off a check in progress.
    ASSERT_TRUE(WaitFor([&] { return pop3.Connections() == tick + 1 && App.Sessions[1].Socket == INVALID_SOCKET; }))
        << Log();
  }
  EXPECT_EQ(imap.Connections(), 1);
  EXPECT_EQ(imap.Lines(), kIdleStart) << "nothing more went to the idling account";
  EXPECT_EQ(App.Sessions[0].Step, IMAP_IDLE);
  const std::string tip = platform_testing::Tray().tip;
  // The line end before the name ties it to the start of a line in the tip. The 2 is the unseen
  // count of the IMAP script, and the 4 below is the one given to GoodScript.
  EXPECT_NE(tip.find("\nNow: 2"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nOld: 4"), std::string::npos) << tip;
}

}  // namespace
