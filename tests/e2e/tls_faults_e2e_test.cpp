// The real executable, headless, meeting what can go wrong on a secure connection: each bad
// certificate (weak ones and one not valid yet among them), a STLS refused or answered otherwise,
// the ports crossed, a record longer than TLS allows, a close notify on a connection kept open. Each
// check ends in its error well within the check's deadline, and the server never gets a USER or PASS
// line. A TLS server on a plain port says nothing, as the program waits for a greeting: only the
// deadline ends that check, so those runs have their clocks thirty times as fast (libfaketime).
// Then servers that are awkward but right: key updates asked for, long lines, bursts larger than
// the program's buffer, an IPv6 address in brackets. Each check gives its count and leaves cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"

using namespace test_support;

namespace {

enum class Server {
  kTls,           // TLS from the first byte
  kTlsAfterStls,  // a greeting, "+OK" to STLS, then TLS
  kPop3,          // a plain POP3 server, by its script
};

struct TlsFaultCase {
  std::string name;
  Server server;
  const char* security;
  std::string line;    // the console line the check ends with (the tip, cut as the tray cuts it)
  std::string logged;  // the error as the log has it, in full
  std::optional<std::vector<std::string>> received = {};  // the server's lines, where they are known exactly
  ServerCertificate certificate = ServerCertificate::kGood;
  Pop3Script script = {};
  bool byTheDeadline = false;
  bool pinned = false;  // the store holds the certificate's own fingerprint as its pin
  std::function<void(TlsServerScript&)> arrange = {};
};

void PrintTo(const TlsFaultCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kNothing = {};
const std::vector<std::string> kStlsOnly = {"STLS\r\n"};
const std::vector<std::string> kStlsThenQuit = {"STLS\r\n", "QUIT\r\n"};

TlsFaultCase CertificateCase(const std::string& name, ServerCertificate certificate, const std::string& words,
                             const std::string& code) {
  std::string tip = ("Error:  The server's certificate " + words + " Security Error: " + code + " ");
  tip.erase(tip.find_last_not_of(' ') + 1);  // a console line ends without a blank
  return {name, Server::kTls, "1", "tray: 10016 " + tip,
          "Error:  The server's certificate " + words + "\nSecurity Error: " + code + "\n", kNothing, certificate};
}

std::vector<TlsFaultCase> Cases() {
  const std::string noStartTls = "Error:  The server does not offer STARTTLS.";
  const std::string noAnswer = "Error:  No answer from the server.";
  TlsFaultCase selfSignedAfterStls =
      CertificateCase("SelfSignedAfterStls", ServerCertificate::kSelfSigned, "is not trusted.", "0x800B0109");
  selfSignedAfterStls.server = Server::kTlsAfterStls;
  selfSignedAfterStls.security = "2";
  selfSignedAfterStls.received = kStlsOnly;
  Pop3Script refused = GoodScript(3), otherwise = GoodScript(3);
  refused["STLS"] = {Write("-ERR unknown command\r\n")};
  // The program asks no CAPA: a server without STLS shows it in its answer, "-ERR" or anything but "+OK".
  otherwise["STLS"] = {Write("?\r\n")};
  TlsFaultCase weakPinned =
      CertificateCase("WeakCertificatePinned", ServerCertificate::kRsa1024, "is not trusted.", "0x80096004");
  weakPinned.pinned = true;
  const std::string handshakeFailed = "Error:  TLS handshake failed.";
  const std::string closed = "Error:  The server closed the connection.";
  return {
      CertificateCase("Expired", ServerCertificate::kExpired, "has expired.", "0x800B0101"),
      CertificateCase("NotValidYet", ServerCertificate::kNotYetValid, "is not valid yet.", "0x800B0101"),
      CertificateCase("Sha1Chain", ServerCertificate::kSha1Chain, "is not trusted.", "0x80096004"),
      CertificateCase("Rsa1024Key", ServerCertificate::kRsa1024, "is not trusted.", "0x80096004"),
      weakPinned,
      {"OversizedRecord",
       Server::kTls,
       "1",
       "tray: 10016 " + handshakeFailed + " Security Error: 0x80090326",
       handshakeFailed + "\nSecurity Error: 0x80090326\n",
       kNothing,
       ServerCertificate::kGood,
       {},
       false,
       false,
       [](TlsServerScript& s) {
         s.records.clear();
         s.rawAfterRecords = std::string("\x17\x03\x03\x48\x01", 5) + std::string(0x4801, 'x');
       }},
      {"CloseNotifyOnAnOpenConnection",
       Server::kTls,
       "1",
       "tray: 10016 " + closed,
       closed + "\n",
       kNothing,
       ServerCertificate::kGood,
       {},
       false,
       false,
       [](TlsServerScript& s) {
         s.records = {"+OK hel"};
         s.closeNotify = true;
         s.keepOpen = true;
       }},
      CertificateCase("WrongName", ServerCertificate::kWrongName, "is for another name.", "0x800B010F"),
      CertificateCase("SelfSigned", ServerCertificate::kSelfSigned, "is not trusted.", "0x800B0109"),
      selfSignedAfterStls,
      {"StlsRefused", Server::kPop3, "2", "tray: 10016 " + noStartTls, noStartTls + "\n", kStlsThenQuit,
       ServerCertificate::kGood, refused},
      {"StlsAnsweredOtherwise", Server::kPop3, "2", "tray: 10016 " + noStartTls, noStartTls + "\n", kStlsThenQuit,
       ServerCertificate::kGood, otherwise},
      // The ClientHello reaches the plain server as lines of its own: what it got is held to "no login" only.
      {"PlainServerOnTheTlsPort", Server::kPop3, "1",
       "tray: 10016 Error:  TLS handshake failed. Security Error: 0x80090326",
       "Error:  TLS handshake failed.\nSecurity Error: 0x80090326\n", std::nullopt, ServerCertificate::kGood,
       GoodScript(3)},
      {"TlsServerOnThePlainPortWithStarttls",
       Server::kTls,
       "2",
       "tray: 10016 " + noAnswer + " WSA Error: 10060",
       noAnswer + "\nWSA Error: 10060",
       kNothing,
       ServerCertificate::kGood,
       {},
       true},
      {"TlsServerOnThePlainPortWithoutSecurity",
       Server::kTls,
       "0",
       "tray: 10016 " + noAnswer + " WSA Error: 10060",
       noAnswer + "\nWSA Error: 10060",
       kNothing,
       ServerCertificate::kGood,
       {},
       true},
  };
}

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

// The scripted server of a case, seen from its side: the port and every line that reached it.
struct ServerSide {
  std::unique_ptr<TlsServer> tls;
  std::unique_ptr<Pop3Server> pop3;
  int Port() const { return tls ? tls->Port() : pop3->Port(); }
  std::vector<std::string> Lines() const { return tls ? tls->Lines() : pop3->Lines(); }
  // A TLS server's every byte, records undecrypted: a login sent in clear would show here.
  std::string Raw() const { return tls ? tls->Received() : ""; }
};

ServerSide Start(const TlsFaultCase& c) {
  ServerSide side;
  if (c.server == Server::kPop3) {
    side.pop3 = std::make_unique<Pop3Server>(c.script);
    return side;
  }
  TlsServerScript script;
  script.certificateFile = Certificates().CertificateFile(c.certificate);
  script.keyFile = Certificates().KeyFile(c.certificate);
  script.records = {"+OK ready\r\n"};
  if (c.server == Server::kTlsAfterStls) script.records.clear(), script.startTlsGreeting = "+OK ready\r\n";
  script.reply = [](const std::string& line) { return line.rfind("STAT", 0) == 0 ? "+OK 2 320\r\n" : "+OK\r\n"; };
  if (c.arrange) c.arrange(script);
  side.tls = std::make_unique<TlsServer>(script);
  return side;
}

bool IsLogin(const std::string& line) { return line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0; }

class TlsFaultE2e : public ::testing::TestWithParam<TlsFaultCase> {};

TEST_P(TlsFaultE2e, EndsInItsErrorWellWithinTheDeadlineAndSendsNoLogin) {
  const TlsFaultCase& c = GetParam();
  ServerSide server = Start(c);
  TempStore store;
  store.PutAccount("127.0.0.1", server.Port());
  store.Put("Security", c.security);
  if (c.pinned) store.Put("CertificatePin", Certificates().Fingerprint(c.certificate));
  ProgramProcess::Env env;
  env.set["SSL_CERT_FILE"] = Certificates().CaFile();
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  if (c.byTheDeadline) {
    // Preloaded into the program itself, not through the faketime command, which would stand between
    // the test and the program's process.
    env.set["LD_PRELOAD"] = "/usr/$LIB/faketime/libfaketime.so.1";
    env.set["FAKETIME"] = "+0 x30";
    // Under the sanitizer the preloaded clock comes before its runtime, which it then must not refuse.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  }
  auto started = std::chrono::steady_clock::now();
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(c.line, 15000)) << ::testing::PrintToString(program.Lines()) << program.Log();
  // Well within: a fault ends the check at once; the deadline's 60 s of program time are 2 s here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  std::string log = program.Log();
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  EXPECT_EQ(log.find("send USER"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  if (c.received) {
    // A line the program sent as it ended may reach the server a moment later.
    EXPECT_TRUE(WaitFor([&] { return server.Lines() == *c.received; }, 3000))
        << ::testing::PrintToString(server.Lines());
  }
  for (const std::string& line : server.Lines()) EXPECT_FALSE(IsLogin(line)) << line;
  EXPECT_EQ(server.Raw().find("USER "), std::string::npos);
  EXPECT_EQ(server.Raw().find("PASS "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, TlsFaultE2e, ::testing::ValuesIn(Cases()), CaseName());

struct AwkwardCase {
  std::string name;
  std::function<void(TlsServerScript&)> arrange;
  ServerCertificate certificate = ServerCertificate::kGood;
  std::string address = "127.0.0.1";
  bool pinned = false;  // the store holds the certificate's fingerprint as its pin
  bool pinAsOpensslPrints = false;  // that pin in lower case with colons, as "openssl x509 -fingerprint" shows it
};

void PrintTo(const AwkwardCase& c, std::ostream* os) { *os << c.name; }

std::string LongGreeting() { return "+OK " + std::string(6000, 'A') + "\r\n"; }

std::vector<AwkwardCase> AwkwardCases() {
  return {
      {"KeyUpdateAskedAfterTheHandshake", [](TlsServerScript& s) { s.keyUpdates = 1; }},
      {"KeyUpdateAskedBeforeTheStatReply",
       [](TlsServerScript& s) {
         s.keyUpdates = 1;
         s.keyUpdatesBefore = "STAT";
       }},
      {"FiveHundredKeyUpdatesInABurst",
       [](TlsServerScript& s) {
         s.keyUpdates = 500;
         s.keyUpdatesBefore = "STAT";
       }},
      {"LongGreetingInOneRecord", [](TlsServerScript& s) { s.records = {LongGreeting()}; }},
      {"LongGreetingInThreeRecordsOfOneWrite",
       [](TlsServerScript& s) {
         std::string greeting = LongGreeting();
         s.records = {greeting.substr(0, 2000), greeting.substr(2000, 2000), greeting.substr(4000)};
         s.recordsInOneWrite = true;
       }},
      {"CertificateWith850Names", [](TlsServerScript&) {}, ServerCertificate::kManyNames},
      {"FourHundredSixtyTicketsInABurst",
       [](TlsServerScript& s) {
         s.tickets = 460;
         s.recordsInOneWrite = true;
       }},
      {"Ipv6AddressInBrackets", [](TlsServerScript& s) { s.ipv6 = true; }, ServerCertificate::kIpv6, "[::1]"},
      // Trusted by its pin, the check reads on at once: nothing may have come yet, which is no error.
      {"SelfSignedTrustedByItsPin", [](TlsServerScript&) {}, ServerCertificate::kSelfSigned, "127.0.0.1", true},
      {"SelfSignedPinnedAsOpensslPrintsIt", [](TlsServerScript&) {}, ServerCertificate::kSelfSigned, "127.0.0.1", true,
       true},
  };
}

class TlsAwkwardServerE2e : public ::testing::TestWithParam<AwkwardCase> {};

TEST_P(TlsAwkwardServerE2e, GivesTheCountAndLeavesCleanly) {
  const AwkwardCase& c = GetParam();
  TlsServerScript script =
      Pop3OverTls(Certificates().CertificateFile(c.certificate), Certificates().KeyFile(c.certificate));
  c.arrange(script);
  TlsServer server(script);
  TempStore store;
  store.PutAccount(c.address, server.Port());
  store.Put("Security", "1");
  std::string pin = Certificates().Fingerprint(c.certificate);
  if (c.pinAsOpensslPrints) {
    std::string printed;
    for (size_t i = 0; i < pin.size(); i += 2) printed += (i ? ":" : "") + pin.substr(i, 2);
    for (char& ch : printed) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    pin = printed;
  }
  if (c.pinned) store.Put("CertificatePin", pin);
  ProgramProcess::Env env;
  env.set["SSL_CERT_FILE"] = Certificates().CaFile();
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(" - 2 messages waiting", 15000))
      << ::testing::PrintToString(program.Lines()) << program.Log();
  // The QUIT reply ends the session; a failure after the count would turn the face red.
  ASSERT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting") != std::string::npos; }, 10000))
      << program.Log();
  EXPECT_TRUE(server.WaitDone(5000));
  std::vector<std::string> dialogue = {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"};
  EXPECT_EQ(server.Lines(), dialogue);
  std::string log = program.Log();
  EXPECT_EQ(log.find("Error:"), std::string::npos) << log;
  // Nothing failed, so no receive is reported as one.
  EXPECT_EQ(log.find("recv error"), std::string::npos) << log;
  for (const std::string& line : program.Lines()) EXPECT_EQ(line.find("tray: 10016"), std::string::npos) << line;
  // An address is no server name (RFC 6066): none is sent for it.
  EXPECT_EQ(server.ServerName(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsAwkwardServerE2e, ::testing::ValuesIn(AwkwardCases()), CaseName());

}  // namespace
