// The sign-in with an access token against the scripted server, byte for byte: POP3's two-step AUTH, IMAP's
// AUTHENTICATE with and without SASL-IR, either mechanism, the failure challenges answered, a long token, a
// server without either mechanism; and the log never holds the token or the response that carries it.
#include <gtest/gtest.h>

#include <ctime>

#include <string>
#include <vector>

#include "check/check.h"
#include "check/check_fixture.h"
#include "config/base64.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// In a case's texts: the base64 response the client must send, the server's port, the token.
const char kResponse[] = "%RESPONSE%";
// Known only once the server is up, so the table carries a mark and the test body fills in the
// number.
const char kPort[] = "%PORT%";
const char kToken[] = "%TOKEN%";

// A server's failure challenge (base64 of a JSON error), as providers send it.
const char kChallenge[] = "+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=\r\n";

// One row of the table. Its texts still hold the marks above; the test body swaps them for the
// real token, port and response before the check starts, so a row never spells out base64.
struct SignInCase {
  const char* name;
  int protocol;
  Pop3Script script;    // kResponse as a key stands for the response line
  std::string message;  // the SASL message the response must carry
  size_t tokenLength;
  std::vector<std::string> received;  // exactly what the server gets, in order
  int icon;
  std::vector<std::string> logged;  // in this order
  std::vector<std::string> boxes;
  int auth = AUTH_OAUTH;
};

// gtest finds this by the argument's namespace and prints the row's name in a failure instead of
// the struct's raw bytes.
void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }

// Replaces each occurrence of `what`, which must not be empty: an empty text is found at every
// position and the loop would not end.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that itself contains `what` is
  // not replaced again.
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

// The literal is broken after \x01 because a hex escape takes every hex digit that follows:
// written in one piece, "\x01auth" would start with the single byte 0x1A and lose its "a".
const std::string kXoauth2 =
    "user=bob\x01"
    "auth=Bearer %TOKEN%\x01\x01";
// Host and port are part of this message, so they must be the same as those the test body gives to
// PointAt; any difference changes the whole response.
const std::string kOauthBearer =
    "n,a=bob,\x01"
    "host=127.0.0.1\x01"
    "port=%PORT%\x01"
    "auth=Bearer %TOKEN%\x01\x01";

// Builds the server's side of a POP3 case. `saslLine` brings its own CRLF, and an empty one leaves
// the line out of the CAPA list. USER and PASS are answered too, so the password case can run
// against the same script.
Pop3Script Pop3(const std::string& saslLine, Pop3Reply auth, Pop3Reply response, Pop3Script more = {}) {
  Pop3Script script = {{kGreeting, {Write("+OK POP3 ready\r\n")}},
                       {"CAPA", {Write("+OK\r\nTOP\r\nUSER\r\n" + saslLine + "UIDL\r\n.\r\n")}},
                       {"USER", {Write("+OK\r\n")}},
                       {"PASS", {Write("+OK logged in\r\n")}},
                       {"AUTH", auth},
                       {kResponse, response},
                       {"STAT", {Write("+OK 2 1024\r\n")}},
                       {"QUIT", {Write("+OK bye\r\n"), Close()}}};
  // Assigned by key, so an entry in `more` replaces a standard reply as well as adding a new one:
  // Pop3WithoutCapa turns CAPA into -ERR this way.
  for (auto& [key, reply] : more) script[key] = reply;
  return script;
}

// The tag is a2 in both the one-step and the two-step sign-in: AUTHENTICATE takes a1, and the
// response line that may follow it carries no tag.
const char kImapStatus[] = "a2 STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n";

// The capabilities come with the greeting, and no case expects a CAPABILITY command. The replies
// to STATUS and LOGOUT use kTag rather than a number, since LOGOUT arrives as a1, a2 or a3
// depending on how far the sign-in got.
Pop3Script Imap(const std::string& caps, Pop3Reply authenticate, Pop3Script more = {}) {
  Pop3Script script = {{kGreeting, {Write("* OK [CAPABILITY " + caps + "] ready\r\n")}},
                       {"AUTHENTICATE", authenticate},
                       {"STATUS",
                        {Write("* STATUS INBOX (MESSAGES 5 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 1)\r\n" + std::string(kTag) +
                               " OK done\r\n")}},
                       {"LOGOUT", {Write("* BYE bye\r\n" + std::string(kTag) + " OK done\r\n"), Close()}}};
  for (auto& [key, reply] : more) script[key] = reply;
  return script;
}

// The tag is written out because this line may answer a bare response line, which has no tag to
// take over; a1 is that of the AUTHENTICATE still open.
const char kSignedIn[] = "a1 OK [CAPABILITY IMAP4rev1] signed in\r\n";
const char kImapNo[] = "a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";
// The start of the box's text when no mechanism fits; Pop3WithoutCapa expects the server's own
// -ERR line after it.
const char kNeither[] = "Error:  The server offers no sign-in with a token (XOAUTH2 or OAUTHBEARER).\n";
// This and the two message texts must stay above kCases: they are built at run time, in order of
// definition, and the table copies them.
const std::string kResponseLine = std::string(kResponse) + "\r\n";

// Where both mechanisms are listed, XOAUTH2 is the one expected. After a failure challenge the
// client still owes one line, empty for XOAUTH2 and "AQ==" for OAUTHBEARER, and only then comes
// the refusal that the box shows. Rows without a last value sign in with a token.
const SignInCase kCases[] = {
    {"Pop3Xoauth2TwoStep",
     PROTOCOL_POP3,
     Pop3("SASL PLAIN XOAUTH2 OAUTHBEARER\r\n", {Write("+ \r\n")}, {Write("+OK signed in\r\n")}),
     kXoauth2,
     40,
     {"CAPA\r\n", "AUTH XOAUTH2\r\n", kResponseLine, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"},
     IDI_MAIL,
     {"send CAPA\r\n", "send AUTH XOAUTH2\r\n", "recv: + \r\n", "send (XOAUTH2 response)\r\n",
      "recv: +OK signed in\r\n", "send STAT\r\n"},
     {}},
    {"Pop3OauthBearerWhenOnlyItIsListed",
     PROTOCOL_POP3,
     Pop3("SASL PLAIN OAUTHBEARER\r\n", {Write("+\r\n")}, {Write("+OK\r\n")}),
     kOauthBearer,
     40,
     {"CAPA\r\n", "AUTH OAUTHBEARER\r\n", kResponseLine, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"},
     IDI_MAIL,
     {"send AUTH OAUTHBEARER\r\n", "send (OAUTHBEARER response)\r\n"},
     {}},
    {"Pop3Xoauth2ChallengeIsAnsweredWithAnEmptyLine",
     PROTOCOL_POP3,
     Pop3("SASL XOAUTH2\r\n", {Write("+ \r\n")}, {Write(kChallenge)},
          {{kEmptyLine, {Write("-ERR [AUTH] Invalid token\r\n")}}}),
     kXoauth2,
     40,
     {"CAPA\r\n", "AUTH XOAUTH2\r\n", kResponseLine, "\r\n", "QUIT\r\n"},
     IDI_NETERROR,
     {"send (XOAUTH2 response)\r\n", "send \r\n", "recv: -ERR [AUTH] Invalid token\r\n", "send QUIT\r\n"},
     {"Error:  Sign-in refused.\n-ERR [AUTH] Invalid token\n"}},
    {"Pop3OauthBearerChallengeIsAnsweredWithAQ",
     PROTOCOL_POP3,
     Pop3("SASL OAUTHBEARER\r\n", {Write("+ \r\n")}, {Write(kChallenge)},
          {{"AQ==", {Write("-ERR [AUTH] Invalid token\r\n")}}}),
     kOauthBearer,
     40,
     {"CAPA\r\n", "AUTH OAUTHBEARER\r\n", kResponseLine, "AQ==\r\n", "QUIT\r\n"},
     IDI_NETERROR,
     {"send (OAUTHBEARER response)\r\n", "send AQ==\r\n", "send QUIT\r\n"},
     {"Error:  Sign-in refused.\n-ERR [AUTH] Invalid token\n"}},
    {"Pop3Token2KbLongGoesOnOneLineOfItsOwn",
     PROTOCOL_POP3,
     Pop3("SASL XOAUTH2\r\n", {Write("+ \r\n")}, {Write("+OK\r\n")}),
     kXoauth2,
     2048,
     {"CAPA\r\n", "AUTH XOAUTH2\r\n", kResponseLine, "STAT\r\n", "UIDL\r\n", "QUIT\r\n"},
     IDI_MAIL,
     {},
     {}},
    {"Pop3AuthRefusedAtOnce",
     PROTOCOL_POP3,
     Pop3("SASL XOAUTH2\r\n", {Write("-ERR [AUTH] not now\r\n")}, {}),
     kXoauth2,
     40,
     {"CAPA\r\n", "AUTH XOAUTH2\r\n", "QUIT\r\n"},
     IDI_NETERROR,
     {"send AUTH XOAUTH2\r\n", "send QUIT\r\n"},
     {"Error:  Sign-in refused.\n-ERR [AUTH] not now\n"}},
    {"Pop3NeitherMechanismIsListed",
     PROTOCOL_POP3,
     Pop3("SASL PLAIN LOGIN\r\n", {Write("+ \r\n")}, {}),
     kXoauth2,
     40,
     {"CAPA\r\n", "QUIT\r\n"},
     IDI_NETERROR,
     {"send CAPA\r\n", "send QUIT\r\n"},
     {kNeither}},
    {"Pop3WithoutCapa",
     PROTOCOL_POP3,
     Pop3("", {Write("+ \r\n")}, {}, {{"CAPA", {Write("-ERR unknown command\r\n")}}}),
     kXoauth2,
     40,
     {"CAPA\r\n", "QUIT\r\n"},
     IDI_NETERROR,
     {"send QUIT\r\n"},
     {std::string(kNeither) + "-ERR unknown command\n"}},
    {"Pop3PasswordAccountIsAsBefore",
     PROTOCOL_POP3,
     Pop3("SASL XOAUTH2\r\n", {Write("+ \r\n")}, {}),
     kXoauth2,
     40,
     {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"},
     IDI_MAIL,
     {"send USER bob\r\n", "send PASS\r\n"},
     {},
     AUTH_PASSWORD},
    {"ImapSaslIr",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER", {Write(kSignedIn)}),
     kXoauth2,
     40,
     {"a1 AUTHENTICATE XOAUTH2 " + kResponseLine, kImapStatus, "a3 LOGOUT\r\n"},
     IDI_MAIL,
     {"send a1 AUTHENTICATE XOAUTH2\r\n", "recv: a1 OK", "send a2 STATUS"},
     {}},
    {"ImapTwoStepWithoutSaslIr",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 AUTH=XOAUTH2", {Write("+ \r\n")}, {{kResponse, {Write(kSignedIn)}}}),
     kXoauth2,
     40,
     {"a1 AUTHENTICATE XOAUTH2\r\n", kResponseLine, kImapStatus, "a3 LOGOUT\r\n"},
     IDI_MAIL,
     {"send a1 AUTHENTICATE XOAUTH2\r\n", "send (XOAUTH2 response)\r\n", "send a2 STATUS"},
     {}},
    {"ImapOauthBearerWhenOnlyItIsListed",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 SASL-IR AUTH=OAUTHBEARER", {Write(kSignedIn)}),
     kOauthBearer,
     40,
     {"a1 AUTHENTICATE OAUTHBEARER " + kResponseLine, kImapStatus, "a3 LOGOUT\r\n"},
     IDI_MAIL,
     {"send a1 AUTHENTICATE OAUTHBEARER\r\n"},
     {}},
    {"ImapXoauth2ChallengeIsAnsweredWithAnEmptyLine",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 SASL-IR AUTH=XOAUTH2", {Write(kChallenge)}, {{kEmptyLine, {Write(kImapNo)}}}),
     kXoauth2,
     40,
     {"a1 AUTHENTICATE XOAUTH2 " + kResponseLine, "\r\n", "a2 LOGOUT\r\n"},
     IDI_NETERROR,
     {"send a1 AUTHENTICATE XOAUTH2\r\n", "send \r\n", "send a2 LOGOUT\r\n"},
     {"Error:  Sign-in refused.\na1 NO [AUTHENTICATIONFAILED] Authentication failed.\n"}},
    {"ImapOauthBearerChallengeIsAnsweredWithAQInTwoSteps",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 AUTH=OAUTHBEARER", {Write("+ \r\n")},
          {{kResponse, {Write(kChallenge)}}, {"AQ==", {Write(kImapNo)}}}),
     kOauthBearer,
     40,
     {"a1 AUTHENTICATE OAUTHBEARER\r\n", kResponseLine, "AQ==\r\n", "a2 LOGOUT\r\n"},
     IDI_NETERROR,
     {"send (OAUTHBEARER response)\r\n", "send AQ==\r\n"},
     {"Error:  Sign-in refused.\na1 NO [AUTHENTICATIONFAILED] Authentication failed.\n"}},
    {"ImapToken2KbLongOnTheCommandLine",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 SASL-IR AUTH=XOAUTH2", {Write(kSignedIn)}),
     kXoauth2,
     2048,
     {"a1 AUTHENTICATE XOAUTH2 " + kResponseLine, kImapStatus, "a3 LOGOUT\r\n"},
     IDI_MAIL,
     {},
     {}},
    {"ImapNeitherMechanismIsListed",
     PROTOCOL_IMAP,
     Imap("IMAP4rev1 SASL-IR AUTH=PLAIN", {Write(kSignedIn)}),
     kXoauth2,
     40,
     {"a1 LOGOUT\r\n"},
     IDI_NETERROR,
     {"send a1 LOGOUT\r\n"},
     {kNeither}},
};

class SignInDialogueTest : public AppTestWithParam<SignInCase> {
 protected:
  // A member, so it is set up before the test body runs; the boxes it gathers are compared at the
  // end.
  CheckSetup check{*this};
};

// The order of the set-up is forced: the port goes into the OAUTHBEARER message, the message into
// the response, and the response is a key of the script. So the server starts with an empty script
// and gets the real one before the check begins.
TEST_P(SignInDialogueTest, SendsExactlyTheMechanismsLines) {
  const SignInCase& c = GetParam();
  Pop3Server server({});
  std::string token;
  // Repeats 13 characters, among them "+", "/", "~" and "_": a length of 40 gives three full
  // rounds and a final "y". None of them is "%", so the token cannot form a mark that the next
  // replacement would hit.
  for (size_t i = 0; i < c.tokenLength; ++i) token += "ya29.AbC-_~+/"[i % 13];
  std::string message = Replaced(Replaced(c.message, kToken, token), kPort, std::to_string(server.Port()));
  // With 40 characters of token the XOAUTH2 message has 9 + 12 + 40 + 2 = 63 bytes and the
  // response 84 characters; with 2048 it has 2071 bytes and 2764 characters.
  std::string response = Base64Encode(reinterpret_cast<const unsigned char*>(message.data()), message.size());
  Pop3Script script;
  // Only the key is a mark here; the replies and the other keys are taken as they are.
  for (const auto& [key, reply] : c.script) script[key == kResponse ? response : key] = reply;
  server.UseScript(script);
  std::vector<std::string> received;
  // Replaces inside the line, since with SASL-IR the response stands behind the command and not on
  // a line of its own.
  for (const std::string& line : c.received) received.push_back(Replaced(line, kResponse, response));

  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Protocol = c.protocol;
  App.Accounts[0].Auth = c.auth;
  // snprintf cuts what does not fit, so the 2 KB cases need room for 2049 bytes here; a shortened
  // token would give another response and fail the comparison of lines.
  snprintf(App.Sessions[0].AccessToken, sizeof App.Sessions[0].AccessToken, "%s", token.c_str());
  // Good for an hour: the check uses it as it is, without a refresh first.
  App.Sessions[0].AccessTokenExpires = static_cast<long long>(time(nullptr)) + 3600;
  StartCheck();
  // Waits for the expected number of lines first; the wait after it must run out in vain, which is
  // what shows that no extra line follows.
  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() >= received.size(); })) << Log();
  EXPECT_FALSE(WaitFor([&] { return server.Lines().size() > received.size(); }, 150)) << "nothing more is sent";
  // The icon, the boxes and the end of the log are final only once the session is over, so they
  // are read after this.
  ASSERT_TRUE(WaitFor(SessionEnded)) << Log();

  EXPECT_EQ(server.Lines(), received);
  EXPECT_EQ(platform_testing::Tray().icon, c.icon) << Log();
  EXPECT_TRUE(LoggedInOrder(Log(), c.logged));
  EXPECT_EQ(check.boxes, c.boxes);
  EXPECT_EQ(Log().find(token), std::string::npos) << "the token";
  // The first 16 characters encode 12 bytes, for XOAUTH2 "user=bob", \x01 and "aut". Looking for
  // this beginning also finds a response that was logged cut short, which a search for the whole
  // would miss.
  EXPECT_EQ(Log().find(response.substr(0, 16)), std::string::npos) << "the response";
  // The account's password, which the password case sends in its PASS line; the log may show the
  // command but not its argument.
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignInDialogueTest, ::testing::ValuesIn(kCases), test_support::CaseName());

}  // namespace
