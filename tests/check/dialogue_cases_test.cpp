// A check against the scripted server, case by case: what the server receives, the face, the log, the boxes.
#include <gtest/gtest.h>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// Chooses the port the account is pointed at. The scripted server and the refusing port both exist
// in every case, so the refused row can still compare the server's received lines with an empty
// list.
enum Target { kServer, kRefusingPort };
// kLinesReceived stops as soon as the server has as many lines as the row expects, so a row can
// look at a session that is still waiting, such as one whose PASS gets no reply.
enum Until { kSessionEnds, kLinesReceived };

// The rows of kCases fill this by position, so moving or inserting a field means changing every
// row.
struct DialogueCase {
  const char* name;
  Target target;
  Pop3Script script;
  const char* releaseWhenLogged;  // lets the server's Hold go on once the log holds this
  Until until;
  std::vector<std::string> received;  // exactly what the server gets, in order
  int step;                           // SessionStep at the end
  int icon;
  std::vector<std::string> logged;     // in this order
  // Searched for in the whole log. With "secret" here a row shows that the password goes over the
  // wire but not into the log.
  std::vector<std::string> notLogged;
  // Compared whole, so an empty list means that no box may appear.
  std::vector<std::string> boxes;
};

// gtest finds this by argument-dependent lookup and prints the row's name on a failure instead of
// its bytes. It has to stay in the namespace of DialogueCase.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy and returns it, so calls can be nested to change several commands and the
// caller's script stays as it was.
Pop3Script With(Pop3Script script, const std::string& command, Pop3Reply reply) {
  // An empty reply takes the entry out instead of storing it. With(GoodScript(3), "PASS", {}) thus
  // has nothing to answer PASS with, and the session stays at step 2.
  if (reply.empty()) script.erase(command);
  else script[command] = reply;
  return script;
}

const char kUser[] = "USER bob\r\n";
// The server gets the password in this line, while the log is expected to hold just "send
// PASS\r\n".
const char kPass[] = "PASS secret\r\n";
// 10061 is Winsock's code for a refused connection, and 10054 below is the one for a reset. Log
// and boxes keep the line ends; the tip shows them as blanks.
const char kFailedConnect[] = "Error:  Failed connect.\nWSA Error: 10061\n";
const char kResetText[] = "Error:  Connection reset by the server.\nWSA Error: 10054\n";
// A graceful close is not a socket error, so this text has no WSA line.
const char kClosedText[] = "Error:  The server closed the connection.\n";

// In the two-replies row one read brings both +OK lines. Both are logged before a command goes
// out; the first leads to USER and step 1, the second to PASS and step 2, where the session stays
// because neither command has a reply. In the cut row "-ERR " takes 5 of the 200 bytes, so 195 of
// the 300 x's are left. A close counts as an error before STAT's count has come; after it, the
// mail face stays and no box appears.
const DialogueCase kCases[] = {
    {"FullExchange", kServer, GoodScript(3), nullptr, kSessionEnds, {kUser, kPass, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}, 0, IDI_MAIL,
     {"Resolve host name 127.0.0.1:", "connect\n", "Wait for FD_CONNECT\n", "Connected.\n", "OnFDRead\n",
      "recv: +OK POP3 ready\r\n", "send USER bob\r\n", "recv: +OK\r\n", "send PASS\r\n", "send STAT\r\n",
      "recv: +OK 3 1536\r\n", "send QUIT\r\n", "recv: +OK bye\r\n", "Disconnecting\n"},
     {"secret", "Error:"}, {}},
    {"SplitGreetingIsOneReply", kServer, With(GoodScript(3), kGreeting, {Write("+O"), Hold(), Write("K ready\r\n")}),
     "recv: +O", kSessionEnds, {kUser, kPass, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}, 0, IDI_MAIL,
     {"recv: +O", "recv: K ready\r\n", "send USER bob\r\n", "send QUIT\r\n", "Disconnecting\n"}, {"Error:"}, {}},
    {"TwoRepliesInOneReadAdvanceTwoSteps", kServer,
     With(With(With(GoodScript(3), kGreeting, {Write("+OK hi\r\n+OK again\r\n")}), "USER", {}), "PASS", {}), nullptr,
     kLinesReceived, {kUser, kPass}, 2, IDI_CHECKING,
     {"recv: +OK hi\r\n", "recv: +OK again\r\n", "send USER bob\r\n", "send PASS\r\n"}, {"send STAT"}, {}},
    {"LowerCaseOkIsARefusal", kServer, With(GoodScript(3), kGreeting, {Write("+ok ready\r\n")}), nullptr,
     kLinesReceived, {"QUIT\r\n"}, 0, IDI_NETERROR,
     {"recv: +ok ready\r\n", "send QUIT\r\n", "Error:  Server refused the session.\n+ok ready\n"}, {"send USER"},
     {"Error:  Server refused the session.\n+ok ready\n"}},
    {"ErrAtTheGreeting", kServer, With(GoodScript(3), kGreeting, {Write("-ERR too busy\r\n")}), nullptr,
     kLinesReceived, {"QUIT\r\n"}, 0, IDI_NETERROR,
     {"recv: -ERR too busy\r\n", "send QUIT\r\n", "Error:  Server refused the session.\n-ERR too busy\n"},
     {"send USER"}, {"Error:  Server refused the session.\n-ERR too busy\n"}},
    {"ErrAfterUser", kServer, With(GoodScript(3), "USER", {Write("-ERR no such user\r\n")}), nullptr, kLinesReceived,
     {kUser, "QUIT\r\n"}, 0, IDI_NETERROR, {"send USER bob\r\n", "send QUIT\r\n"}, {"send PASS"},
     {"Error:  Login refused.\n-ERR no such user\n"}},
    {"ErrAfterPass", kServer, With(GoodScript(3), "PASS", {Write("-ERR [AUTH] failed\r\n")}), nullptr, kLinesReceived,
     {kUser, kPass, "QUIT\r\n"}, 0, IDI_NETERROR,
     {"send PASS\r\n", "recv: -ERR [AUTH] failed\r\n", "send QUIT\r\n", "Error:  Login refused.\n-ERR [AUTH] failed\n"},
     {"send STAT", "secret"}, {"Error:  Login refused.\n-ERR [AUTH] failed\n"}},
    {"ErrAfterStat", kServer, With(GoodScript(3), "STAT", {Write("-ERR mailbox locked\r\n")}), nullptr,
     kLinesReceived, {kUser, kPass, "STAT\r\n", "QUIT\r\n"}, 0, IDI_NETERROR, {"send STAT\r\n", "send QUIT\r\n"},
     {"messages waiting"}, {"Error:  STAT refused.\n-ERR mailbox locked\n"}},
    {"RefusalLineIsCutAt200Bytes", kServer, With(GoodScript(3), "PASS", {Write("-ERR " + std::string(300, 'x') + "\r\n")}),
     nullptr, kLinesReceived, {kUser, kPass, "QUIT\r\n"}, 0, IDI_NETERROR, {}, {},
     {"Error:  Login refused.\n-ERR " + std::string(195, 'x') + "\n"}},
    {"ResetMidDialogueIsReported", kServer, With(GoodScript(3), "PASS", {Reset()}), nullptr, kSessionEnds,
     {kUser, kPass}, 0, IDI_NETERROR, {"send PASS\r\n", "Reset.\n", "Closing socket\n", kResetText},
     {"recv error", "graceful"}, {kResetText}},
    {"CloseBeforeTheResultIsReported", kServer, With(GoodScript(3), "USER", {Close()}), nullptr, kSessionEnds,
     {kUser}, 0, IDI_NETERROR,
     {"send USER bob\r\n", "Server did a graceful close.\n", "Closing socket\n", kClosedText}, {"send PASS"},
     {kClosedText}},
    {"CloseAfterStatLeavesResultFace", kServer, With(GoodScript(3), "QUIT", {Close()}), nullptr, kSessionEnds,
     {kUser, kPass, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}, 0, IDI_MAIL,
     {"recv: +OK 3 1536\r\n", "send QUIT\r\n", "Server did a graceful close.\n", "Closing socket\n"},
     {"Disconnecting"}, {}},
    {"RefusedConnectionReportsItsOwnError", kRefusingPort, {}, nullptr, kSessionEnds, {}, 0, IDI_NETERROR,
     {"connect\n", "Wait for FD_CONNECT\n", kFailedConnect}, {"Connected."}, {kFailedConnect}},
};

class DialogueTest : public AppTestWithParam<DialogueCase> {
 protected:
  // Members are built after the base class, so the base part of the fixture passed here already
  // exists. The boxes the app shows are collected in it.
  CheckSetup check{*this};
};

TEST_P(DialogueTest, RunsAsScripted) {
  const DialogueCase& c = GetParam();
  Pop3Server server(c.script);
  RefusingPort refusing;
  PointAt("127.0.0.1", c.target == kServer ? server.Port() : refusing.Port());

  StartCheck();
  // The release waits until the app has logged the bytes before the Hold. Released earlier, "+O"
  // and "K ready" could arrive in one read, and the row would no longer test a split reply.
  if (c.releaseWhenLogged) {
    ASSERT_TRUE(WaitFor([&] { return Log().find(c.releaseWhenLogged) != std::string::npos; })) << Log();
    server.Release();
  }
  if (c.until == kSessionEnds) {
    ASSERT_TRUE(WaitFor(SessionEnded)) << Log();
  } else {
    // Asks for at least the expected number: with a surplus line an exact test could miss its
    // moment and time out, while this lets the comparison below show what was sent.
    ASSERT_TRUE(WaitFor([&] { return server.Lines().size() >= c.received.size(); })) << Log();
    // The condition is expected to stay false, so a passing row waits out the full 100 ms here.
    EXPECT_FALSE(WaitFor([&] { return server.Lines().size() > c.received.size(); }, 100)) << "nothing more is sent";
  }

  // The waits went by the number of lines or the end of the session; this checks text and order.
  EXPECT_EQ(server.Lines(), c.received);
  EXPECT_EQ(App.Sessions[0].Step, c.step);
  EXPECT_EQ(platform_testing::Tray().icon, c.icon);
  // The list may leave entries out: FullExchange receives UIDL but does not name it among its
  // logged texts.
  EXPECT_TRUE(LoggedInOrder(Log(), c.logged));
  for (const std::string& text : c.notLogged) EXPECT_EQ(Log().find(text), std::string::npos) << text;
  EXPECT_EQ(check.boxes, c.boxes);
}

// gtest wants generated names to be unique and made of letters, digits or underscores, which binds
// the name of a new row.
INSTANTIATE_TEST_SUITE_P(Cases, DialogueTest, ::testing::ValuesIn(kCases), test_support::CaseName());

TEST_F(CheckTest, RefusedConnectionShowsItsCodeInTheTip) {
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  StartCheck();
  ASSERT_TRUE(WaitFor(SessionEnded));
  // This is kFailedConnect with both line ends turned into blanks, hence the blank at the end.
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  Failed connect. WSA Error: 10061 ");
}

TEST_F(CheckTest, ReadOfNoBytesChangesNothingAndTheCloseEndsTheSession) {
  // The Hold keeps the server from closing until the test is ready to call the read handler
  // itself.
  Pop3Server server(With(GoodScript(3), "USER", {Hold(), Close()}));
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  // One line means that USER has arrived, so the session is at step 1 and the script stands at the
  // Hold.
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 1; }));
  server.Release();
  // Wait without dispatching, so the read below comes before the close event.
  ASSERT_TRUE(server.WaitClosedByServer(1, 3000));
  // Calls the handler as a read notification without an error would. The server has closed and
  // sent nothing more, so the read gets no bytes.
  OnSocket(App.Sessions[0].Socket, WSAMAKESELECTREPLY(FD_READ, 0));
  // A read of nothing is not taken as a reply: step 1 still waits for the answer to USER.
  EXPECT_EQ(App.Sessions[0].Step, 1);
  EXPECT_FALSE(SessionEnded());
  std::vector<std::string> entries = LogMessages();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "recv: ") << "no text and no line end of its own";

  // This wait dispatches again, so the pending close event gets through and ends the session.
  ASSERT_TRUE(WaitFor(SessionEnded));
  EXPECT_TRUE(LoggedInOrder(Log(), {"recv: ", "Server did a graceful close.\n", "Closing socket\n"}));
  EXPECT_EQ(server.Lines(), std::vector<std::string>{kUser});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
}

TEST_F(CheckTest, UnresolvableNameStopsTheLibraryAndTheNextCheckStartsIt) {
  // The .invalid domain is reserved for names that do not resolve, so the failure does not hang on
  // a real host being absent.
  PointAt("no-such-host.invalid", 110);
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return App.SocketsReady == 0; }));
  EXPECT_TRUE(SessionEnded());
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  EXPECT_TRUE(LoggedInOrder(Log(), {"Resolve host name no-such-host.invalid:110\n",
                                    "Error:  Can't resolve host address\nWSA Error: 11001\n"}));

  Pop3Server server(GoodScript(2));
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  // Looked at without a wait, so StartCheck itself must have started the library before it
  // returns.
  EXPECT_EQ(App.SocketsReady, 1);
  ASSERT_TRUE(WaitFor(SessionEnded));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
}

TEST_F(CheckTest, StalledSessionIsEndedByTheNextCheck) {
  Pop3Server server(With(GoodScript(3), "PASS", {}));
  PointAt("127.0.0.1", server.Port());
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 2; }));
  // Kept because the next StartCheck puts a new socket in its place.
  SOCKET stalled = App.Sessions[0].Socket;
  EXPECT_EQ(App.Sessions[0].Step, 2);

  StartCheck();
  EXPECT_NE(App.Sessions[0].Socket, stalled);
  // The lines run on over both connections: two from the stalled session and two from the new one
  // make 4. The one close by the client is the stalled session's, as the new one is still waiting
  // for an answer to PASS.
  ASSERT_TRUE(WaitFor([&] { return server.ClosedByClient() == 1 && server.Lines().size() == 4; }));
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{kUser, kPass, kUser, kPass})) << "the new session starts at USER";
  EXPECT_EQ(App.Sessions[0].Step, 2);
  // Closing a handle again fails, which shows that the first close has taken place.
  EXPECT_EQ(closesocket(stalled), SOCKET_ERROR) << "the stalled socket is closed";
}

TEST_F(CheckTest, StatWithoutACountIsReportedAndLeavesCleanly) {
  Pop3Server server(With(GoodScript(3), "STAT", {Write("+OK\r\n")}));
  PointAt("127.0.0.1", server.Port());
  // Differs from 0 and from the script's 3, so a count wrongly stored for the bare +OK would show.
  App.Sessions[0].LastCount = 5;
  // With sounds on, an empty list of played sounds proves that the failed check kept quiet.
  App.settings.Sound = 1;
  StartCheck();
  ASSERT_TRUE(WaitFor(SessionEnded));
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{kUser, kPass, "STAT\r\n", "QUIT\r\n"}));
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  EXPECT_EQ(App.Sessions[0].LastCount, 5);
  EXPECT_TRUE(platform_testing::PlayedSounds().empty());
  const std::string report = "Error:  STAT reply without a message count.\n+OK\n";
  EXPECT_TRUE(LoggedInOrder(Log(), {"recv: +OK\r\n", "send QUIT\r\n", report}));
  EXPECT_EQ(check.boxes, std::vector<std::string>{report});
}

// A failed send ends the session first and reports once, with the send's own error.
TEST_F(CheckTest, SendAfterTheSessionEndedIsReportedOnceAfterTheSessionEnds) {
  // No check has been started, so there is no open socket and the send fails with 10038, Winsock's
  // code for a handle that is not a socket.
  SendCommand(&App.Sessions[0], "QUIT\r\n");
  EXPECT_TRUE(LoggedInOrder(Log(), {"send QUIT\r\n", "Disconnecting\n", "Error:  Not all data sent!\nWSA Error: 10038\n"}));
  EXPECT_EQ(Log().find("Couldn't send"), std::string::npos);
  EXPECT_EQ(check.boxes.size(), 1u);
  EXPECT_EQ(App.Sessions[0].Socket, INVALID_SOCKET);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
}

}  // namespace
