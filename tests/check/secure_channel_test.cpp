// The secure channel in this process, on the program's own socket layer and message loop, against
// the scripted TLS server: the handshake fed by read events, text both ways, the close notify, and
// each certificate's verdict with its words; then the report a failure makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_fixture.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "report/security_errors.h"
#include "support/app_fixture.h"
#include "support/test_certificates.h"
#include "support/test_window.h"
#include "support/tls_server.h"
#include "testing.h"

namespace {

using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::TlsServer;
using test_support::TlsServerScript;

// The message WSAAsyncSelect posts to ChannelWindow; from the WM_USER range, which a window class
// may use as it likes.
const UINT kChannelMessage = WM_USER + 40;

// Made on first use and shared by the tests below, so the files a server presents and the
// fingerprints compared with belong to the same certificates.
TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

// What the channel reported while the session ran.
struct Seen {
  // CHANNEL_WAITING is left out because the number of unfinished reads depends on how the bytes
  // happen to arrive.
  std::vector<int> events;  // every ChannelEvent but CHANNEL_WAITING
  std::vector<std::string> texts;
  LONG verdict = 1;  // 1 until the certificate was checked
  std::string fingerprint;
  // Sent once, when the first text arrives, and emptied then; left empty, nothing is sent.
  std::string sendAfterGreeting;
  bool done = false;
};
// A window procedure gets no argument of the test's own, so it finds the record here. It points at
// a local of the running test and is null outside a session.
Seen* seen = nullptr;

// Text is kept whatever the event, so replies that arrive together with the close are not lost.
// The three events that end a session set done, which the test waits for.
void Note(ChannelEvent event, const char* text, int length) {
  if (event != CHANNEL_WAITING) seen->events.push_back(event);
  if (length > 0) seen->texts.emplace_back(text, static_cast<size_t>(length));
  if (event == CHANNEL_CLOSED || event == CHANNEL_SECURITY_ERROR || event == CHANNEL_NETWORK_ERROR) seen->done = true;
}

// Plays the program's part: the connect event starts the handshake, read events feed it, and the
// certificate is judged before any text is asked for or sent.
LRESULT CALLBACK ChannelWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kChannelMessage) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // As the program ends the session on a verdict, events still queued after it are not acted on.
  if (seen == nullptr || seen->done) return 0;
  char text[4096];
  int length = 0;
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_CONNECT: Note(ChannelStart(&App.Sessions[0], "localhost"), "", 0); break;
    case FD_READ: {
      ChannelEvent event = ChannelRead(&App.Sessions[0], text, sizeof text, &length);
      Note(event, text, length);
      // The handshake is complete but the server is not yet accepted. Text that came in behind the
      // handshake is fetched only after a verdict of 0.
      if (event == CHANNEL_ESTABLISHED) {
        char fingerprint[65];
        seen->verdict = ChannelCheckCertificate(&App.Sessions[0], "localhost", fingerprint);
        seen->fingerprint = fingerprint;
        // Ends the session before ChannelTakeText and ChannelSend, which is why ExpectRefused can
        // demand that no text was seen and no line reached the server.
        if (seen->verdict != 0) {
          seen->done = true;
          break;
        }
        // Bytes already taken from the socket with the end of the handshake raise no further read
        // event, so a greeting among them would otherwise wait for the next one.
        event = ChannelTakeText(&App.Sessions[0], text, sizeof text, &length);
        Note(event, text, length);
      }
      // The length is that of the last call made, ChannelRead or ChannelTakeText, so the greeting
      // sets off the send whichever of them delivered it.
      if (length > 0 && !seen->sendAfterGreeting.empty()) {
        ChannelSend(&App.Sessions[0], seen->sendAfterGreeting.data(), static_cast<int>(seen->sendAfterGreeting.size()));
        seen->sendAfterGreeting.clear();
      }
      break;
    }
    // Ends the wait but adds no event, so a case that expects CHANNEL_CLOSED last must get it from
    // the channel and not from the socket's closing.
    case FD_CLOSE: seen->done = true; break;
  }
  return 0;
}

struct ChannelCase {
  const char* name;
  // Changes the script and record that the test has already filled with a good certificate, a
  // greeting and a QUIT; expect runs after the session is closed.
  std::function<void(TlsServerScript&, Seen&)> arrange;
  std::function<void(const Seen&, TlsServer&, const std::string& log)> expect;
};
// Lets GoogleTest print a row by its name instead of as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

// Sets both files together, as a certificate works only with its own key.
void UseCertificate(TlsServerScript& script, ServerCertificate which) {
  script.certificateFile = Certificates().CertificateFile(which);
  script.keyFile = Certificates().KeyFile(which);
}

// What a successful session leaves: verdict 0, both replies, a close from the channel and QUIT
// alone at the server. The argument agreed is the log line with the protocol and cipher suite.
void ExpectDialogue(const Seen& s, TlsServer& server, const std::string& log, const char* agreed) {
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(s.fingerprint, Certificates().Fingerprint(ServerCertificate::kGood));
  // Replies are joined first, as they may arrive in one read or in several.
  std::string all;
  for (const std::string& text : s.texts) all += text;
  EXPECT_EQ(all, "+OK ready\r\n+OK bye\r\n");
  EXPECT_EQ(s.events.back(), CHANNEL_CLOSED);
  // Waits for the server to finish, so that its list of lines is complete before it is compared.
  EXPECT_TRUE(server.WaitDone(5000));
  EXPECT_EQ(server.Lines(), std::vector<std::string>{"QUIT\r\n"});
  EXPECT_NE(log.find(agreed), std::string::npos) << log;
}

// What a refused certificate leaves: the exact status, its words for the user, and silence both
// ways inside TLS.
void ExpectRefused(const Seen& s, TlsServer& server, LONG verdict, const char* words) {
  EXPECT_EQ(s.verdict, verdict);
  EXPECT_STREQ(SecurityErrorText(s.verdict), words);
  EXPECT_TRUE(s.texts.empty());
  EXPECT_TRUE(server.Lines().empty());
}

const ChannelCase kCases[] = {
    {"Whole", [](TlsServerScript&, Seen&) {},
     [](const Seen& s, TlsServer& server, const std::string& log) {
       ExpectDialogue(s, server, log, "TLS: TLSv1.3 TLS_AES_256_GCM_SHA384\n");
       // A refused record is logged under its name, so the absence of the name shows that the
       // newer record was accepted.
       EXPECT_EQ(log.find("SCH_CREDENTIALS"), std::string::npos) << "the newer record, taken: " << log;
     }},
    {"EveryByteSplit",
     [](TlsServerScript& script, Seen&) { script.handshakeFraming = script.recordFraming = TlsServerScript::kEveryByte; },
     [](const Seen& s, TlsServer& server, const std::string& log) {
       ExpectDialogue(s, server, log, "TLS: TLSv1.3 TLS_AES_256_GCM_SHA384\n");
     }},
    {"Tls12", [](TlsServerScript& script, Seen&) { script.tls12Only = true; },
     [](const Seen& s, TlsServer& server, const std::string& log) {
       ExpectDialogue(s, server, log, "TLS: TLSv1.2 TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384\n");
     }},
    // Tickets, two replies and the close notify in one read: all of it is taken at once.
    {"EverythingInOneRead",
     [](TlsServerScript& script, Seen& s) {
       script.records = {"+OK ready\r\n", "+OK bye\r\n"};
       script.recordsInOneWrite = true;
       script.closeNotify = true;
       // Both replies are already in the script, so there is nothing to ask for with QUIT.
       s.sendAfterGreeting.clear();
     },
     [](const Seen& s, TlsServer&, const std::string&) {
       // Exactly one entry: the two records must come out of a single call as one text, although
       // each was encrypted on its own.
       EXPECT_EQ(s.texts, std::vector<std::string>{"+OK ready\r\n+OK bye\r\n"});
       EXPECT_EQ(s.events.back(), CHANNEL_CLOSED);
     }},
    {"Expired", [](TlsServerScript& script, Seen&) { UseCertificate(script, ServerCertificate::kExpired); },
     [](const Seen& s, TlsServer& server, const std::string&) {
       ExpectRefused(s, server, CERT_E_EXPIRED, "The server's certificate has expired.");
       // The fingerprint is filled in for a refused certificate too; a question to the user needs
       // it to name the certificate.
       EXPECT_EQ(s.fingerprint, Certificates().Fingerprint(ServerCertificate::kExpired));
     }},
    {"WrongName", [](TlsServerScript& script, Seen&) { UseCertificate(script, ServerCertificate::kWrongName); },
     [](const Seen& s, TlsServer& server, const std::string&) {
       ExpectRefused(s, server, CERT_E_CN_NO_MATCH, "The server's certificate is for another name.");
     }},
    {"SelfSigned", [](TlsServerScript& script, Seen&) { UseCertificate(script, ServerCertificate::kSelfSigned); },
     [](const Seen& s, TlsServer& server, const std::string&) {
       ExpectRefused(s, server, CERT_E_UNTRUSTEDROOT, "The server's certificate is not trusted.");
     }},
    {"PlainTextServer", [](TlsServerScript& script, Seen&) { script.plainText = "+OK POP3 ready\r\n"; },
     [](const Seen& s, TlsServer&, const std::string&) {
       EXPECT_EQ(s.events.back(), CHANNEL_SECURITY_ERROR);
       // Read after ChannelClose, so closing must leave LastStatus in place.
       EXPECT_EQ(App.Sessions[0].Channel.LastStatus, SEC_E_ILLEGAL_MESSAGE);
       EXPECT_STREQ(SecurityErrorText(App.Sessions[0].Channel.LastStatus), "TLS handshake failed.");
     }},
};

class SecureChannelTest : public AppTestWithParam<ChannelCase> {};

TEST_P(SecureChannelTest, Session) {
  test_support::TrustOnly trust(Certificates().CaFile());
  StartProgram();
  // Must be on before the session, as the expectations search the log for the agreed protocol.
  App.settings.Logging = 1;
  TlsServerScript script;
  UseCertificate(script, ServerCertificate::kGood);
  script.records = {"+OK ready\r\n"};
  script.reply = [](const std::string& line) { return line == "QUIT\r\n" ? "+OK bye\r\n" : "-ERR\r\n"; };
  Seen s;
  s.sendAfterGreeting = "QUIT\r\n";
  // Runs after the defaults and before the server is built from the script, so a case states only
  // what differs.
  GetParam().arrange(script, s);
  TlsServer server(script);
  // Set before the window exists, since ChannelWindow drops events while it is null.
  seen = &s;

  HWND window = CreateTestWindow("SecureChannelTest", ChannelWindow);
  App.Sessions[0].Socket = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(App.Sessions[0].Socket, INVALID_SOCKET);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(server.Port()));
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  // Asked for before connect, so the connect event is reported. The call also makes the socket
  // non-blocking: connect returns at once, normally with WSAEWOULDBLOCK, and its result is
  // therefore not looked at.
  ASSERT_EQ(WSAAsyncSelect(App.Sessions[0].Socket, window, kChannelMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  connect(App.Sessions[0].Socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  EXPECT_TRUE(WaitFor([&] { return s.done; }, 10000));
  ChannelClose(&App.Sessions[0]);
  closesocket(App.Sessions[0].Socket);
  App.Sessions[0].Socket = INVALID_SOCKET;
  DestroyWindow(window);
  // Cleared only after the window is gone; s is a local and must not be reached once the test
  // returns.
  seen = nullptr;
  GetParam().expect(s, server, Log());
  // Holds for all rows, refused certificates and failed handshakes included.
  EXPECT_EQ(App.Sessions[0].Channel.Open, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecureChannelTest, ::testing::ValuesIn(kCases),
                         test_support::CaseName());

// The newer record first, then the older: a record the package refuses is passed over, and said so.
struct RecordsCase {
  const char* name;
  DWORD firstVersion;          // of an SCH_CREDENTIALS that disables everything below TLS 1.2
  DWORD secondProtocols;       // an SCHANNEL_CRED's enabled protocols
  SECURITY_STATUS acquired;
  DWORD protocols;             // the credential's, when acquired
  std::vector<std::string> logged;
};
void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.name; }

// The protocols tell which record was used: TLS 1.3 can come only from the first, TLS 1.2 alone
// only from the second. A version of 6 makes the first fail. With TLS 1.0 alone in the second both
// fail, and the status returned is the second's, 0x80090331, not the first's 0x8009030D.
const RecordsCase kRecords[] = {
    {"FirstTaken", SCH_CREDENTIALS_VERSION, SP_PROT_TLS1_2_CLIENT, SEC_E_OK,
     SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT, {}},
    {"UnknownFirstRefused", 6, SP_PROT_TLS1_2_CLIENT, SEC_E_OK, SP_PROT_TLS1_2_CLIENT, {"first refused: 0x8009030D"}},
    {"BothRefused", 6, SP_PROT_TLS1_0_CLIENT, SEC_E_ALGORITHM_MISMATCH, 0,
     {"first refused: 0x8009030D", "second refused: 0x80090331"}},
};

class ChannelCredentials : public AppTestWithParam<RecordsCase> {};

TEST_P(ChannelCredentials, ComeFromTheFirstRecordTaken) {
  const RecordsCase& c = GetParam();
  StartProgram();
  App.settings.Logging = 1;
  TLS_PARAMETERS parameters = {};
  // The field lists what is switched off, so the complement leaves just TLS 1.2 and 1.3 on.
  parameters.grbitDisabledProtocols = ~(DWORD)(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
  SCH_CREDENTIALS first = {};
  first.dwVersion = c.firstVersion;
  first.cTlsParameters = 1;
  first.pTlsParameters = &parameters;
  SCHANNEL_CRED second = {};
  second.dwVersion = SCHANNEL_CRED_VERSION;
  second.grbitEnabledProtocols = c.secondProtocols;
  // The names are what the log shows for a refused record, as in "first refused: 0x8009030D".
  const CredentialRecord records[2] = {{"first", &first}, {"second", &second}};
  CredHandle credentials;
  ASSERT_EQ(ChannelAcquireCredentials(records, 2, &credentials), c.acquired);
  EXPECT_EQ(LogMessages(), c.logged);
  // After a failure there is no credential to query or to free.
  if (c.acquired != SEC_E_OK) return;
  SecPkgCred_SupportedProtocols supported = {};
  EXPECT_EQ(QueryCredentialsAttributesA(&credentials, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &supported), SEC_E_OK);
  EXPECT_EQ(supported.grbitProtocol, c.protocols);
  FreeCredentialsHandle(&credentials);
}

INSTANTIATE_TEST_SUITE_P(Records, ChannelCredentials, ::testing::ValuesIn(kRecords), test_support::CaseName());

struct ReportCase {
  const char* name;
  LONG code;
  const char* box;
  // Rows that give only three values report their code as a security error. NoStartTls has no
  // status code, so it brings its own function, which ignores the argument and fails the session
  // with plain words.
  void (*report)(LONG code) = [](LONG code) { FailSecurely(&App.Sessions[0], code); };
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// The first two codes share their words; only the hexadecimal number tells them apart for the
// user.
const ReportCase kReports[] = {
    {"NotTrusted", CERT_E_UNTRUSTEDROOT, "Error:  The server's certificate is not trusted.\nSecurity Error: 0x800B0109\n"},
    {"NoChain", CERT_E_CHAINING, "Error:  The server's certificate is not trusted.\nSecurity Error: 0x800B010A\n"},
    {"OtherName", CERT_E_CN_NO_MATCH, "Error:  The server's certificate is for another name.\nSecurity Error: 0x800B010F\n"},
    {"Expired", CERT_E_EXPIRED, "Error:  The server's certificate has expired.\nSecurity Error: 0x800B0101\n"},
    {"Handshake", SEC_E_ILLEGAL_MESSAGE, "Error:  TLS handshake failed.\nSecurity Error: 0x80090326\n"},
    {"NoStartTls", 0, "Error:  The server does not offer STARTTLS.\n", [](LONG) { FailSession(&App.Sessions[0], NoStartTlsText()); }},
};

class SecurityReport : public AppTestWithParam<ReportCase> {};

// As a network error: logged, in a box when Error Messages is on, then the red face with the text as tip.
TEST_P(SecurityReport, IsShownLoggedAndTurnsTheFaceRed) {
  StartProgram();
  App.settings.Logging = 1;
  App.settings.ErrorMessages = 1;
  std::vector<std::string> boxes;
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string& text) {
    boxes.push_back(text);
    return IDOK;
  });
  GetParam().report(GetParam().code);
  // The hook refers to the local list of boxes, so it is taken out before that list goes away.
  platform_testing::SetMessageBoxHook(nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{GetParam().box});
  EXPECT_NE(Log().find(GetParam().box), std::string::npos);
  std::string tip = GetParam().box;
  // The tip is the box's text on one line: line breaks become spaces, so the last one leaves a
  // space at the end.
  for (char& c : tip)
    if (c == '\n') c = ' ';
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  EXPECT_EQ(platform_testing::Tray().tip, tip);
}

INSTANTIATE_TEST_SUITE_P(Codes, SecurityReport, ::testing::ValuesIn(kReports),
                         test_support::CaseName());

}  // namespace
