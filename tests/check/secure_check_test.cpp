// Checks with Security set, through the real handlers: SSL/TLS and STARTTLS give the mail face,
// each certificate fault gives its words and sends no USER, trust on first use pins a certificate,
// a refused STLS and a plain server on the TLS port end in errors, a TLS server on the plain port ends.
#include <gtest/gtest.h>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/pop3_server.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"

using namespace test_support;

namespace {

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

TlsServerScript Pop3OverTls(ServerCertificate which) {
  return test_support::Pop3OverTls(Certificates().CertificateFile(which), Certificates().KeyFile(which));
}

// The client's side of a complete check, in order. An equal list shows that nothing was left out,
// repeated or sent besides.
const std::vector<std::string> kWholeDialogue = {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"};

class SecureCheck : public CheckTest {
 protected:
  // As a member it is in place before a test's body runs and stays until the body has ended, so it
  // covers tests that run several checks.
  TrustOnly trust{Certificates().CaFile()};
  // Runs one check of the first account to its end. Address and security must be set before
  // StartCheck. Running out of time is reported but does not stop the test, so the expectations
  // after the call still show what state was reached.
  void Check(int port, int security) {
    PointAt("127.0.0.1", port);
    App.Accounts[0].Security = security;
    StartCheck();
    EXPECT_TRUE(WaitFor([] { return SessionEnded(); }, 10000));
  }
};

TEST_F(SecureCheck, SslTlsGivesTheMailFaceAndLogsTheAgreementNeverThePassword) {
  TlsServer server(Pop3OverTls(ServerCertificate::kGood));
  Check(server.Port(), SECURITY_TLS);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  // The face may change before the server has read QUIT, so its lines are compared only once it is
  // done.
  EXPECT_TRUE(server.WaitDone(5000));
  EXPECT_EQ(server.Lines(), kWholeDialogue);
  EXPECT_TRUE(LoggedInOrder(Log(), {"Connected.", "TLS: TLSv1.3 TLS_AES_256_GCM_SHA384\n", "recv: +OK ready",
                                    "send USER bob", "send PASS\r\n", "recv: +OK 2 320"}));
  // PASS is logged without its argument, and this looks through the whole log for the password in
  // case it appears elsewhere.
  EXPECT_EQ(Log().find("secret"), std::string::npos);
  EXPECT_TRUE(check.boxes.empty());
}

struct FaultCase {
  const char* name;
  ServerCertificate certificate;
  // The error's text with line breaks turned into spaces, hence the space at the end.
  const char* tip;
};

const FaultCase kFaults[] = {
    {"Expired", ServerCertificate::kExpired,
     "Error:  The server's certificate has expired. Security Error: 0x800B0101 "},
    {"WrongName", ServerCertificate::kWrongName,
     "Error:  The server's certificate is for another name. Security Error: 0x800B010F "},
    {"SelfSigned", ServerCertificate::kSelfSigned,
     "Error:  The server's certificate is not trusted. Security Error: 0x800B0109 "},
};

class CertificateFault : public SecureCheck, public ::testing::WithParamInterface<FaultCase> {};

// No one to ask (Error Messages off): the fault is the check's error, and nothing is sent inside TLS.
TEST_P(CertificateFault, GivesItsWordsAndSendsNoUser) {
  // With boxes off the user cannot be asked to accept the certificate, so the check has to fail by
  // itself.
  App.settings.ErrorMessages = 0;
  TlsServer server(Pop3OverTls(GetParam().certificate));
  Check(server.Port(), SECURITY_TLS);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  EXPECT_EQ(platform_testing::Tray().tip, std::string(GetParam().tip));
  EXPECT_TRUE(server.Lines().empty());
  // A refused certificate must not be remembered, or the next check would accept it.
  EXPECT_STREQ(App.Accounts[0].CertificatePin, "");
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertificateFault, ::testing::ValuesIn(kFaults), CaseName());

// Three checks share one store and one list of questions: the first pins, the second relies on the
// pin, the third meets a different certificate.
TEST_F(SecureCheck, TrustOnFirstUsePinsTheCertificateAndAChangedOneAsksAgain) {
  std::vector<std::string> asked;
  // The hook holds this by reference, so setting it to IDNO further down changes the reply without
  // a new hook.
  int answer = IDYES;
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string& text) {
    asked.push_back(text);
    return answer;
  });
  std::string fingerprint = Certificates().Fingerprint(ServerCertificate::kSelfSigned);
  {
    TlsServer server(Pop3OverTls(ServerCertificate::kSelfSigned));
    Check(server.Port(), SECURITY_TLS);
    // Stops the test here if there was no question, since the lines below read asked[0].
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("The server's certificate is not trusted."), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find(fingerprint), std::string::npos) << asked[0];
    EXPECT_EQ(store.Get("CertificatePin"), fingerprint);
    EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_EQ(server.Lines(), kWholeDialogue);
  }
  {
    TlsServer server(Pop3OverTls(ServerCertificate::kSelfSigned));
    Check(server.Port(), SECURITY_TLS);
    // The list is not emptied between checks, so a size still at 1 means that no new box appeared.
    EXPECT_EQ(asked.size(), 1u) << "the pinned certificate is accepted without a question";
    EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  }
  answer = IDNO;
  {
    // Another certificate than the pinned one. The question says that it has changed, while the
    // error after the answer No gives the certificate's own fault. With the first question that
    // makes 1 + 0 + 2 = 3 boxes.
    TlsServer server(Pop3OverTls(ServerCertificate::kExpired));
    Check(server.Port(), SECURITY_TLS);
    ASSERT_EQ(asked.size(), 3u) << "the question, then the error's own box";
    // A result of 0 from rfind with position 0 means that the text begins with these words.
    EXPECT_EQ(asked[1].rfind("The server's certificate has changed.\n", 0), 0u) << asked[1];
    EXPECT_EQ(asked[2].rfind("Error:  The server's certificate has expired.\n", 0), 0u) << asked[2];
    EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
    EXPECT_TRUE(server.Lines().empty());
    // The answer No keeps the old pin, so the original certificate would still match.
    EXPECT_EQ(store.Get("CertificatePin"), fingerprint);
  }
  platform_testing::SetMessageBoxHook(nullptr);
}

TEST_F(SecureCheck, RefusedStlsSendsNoUserAndSaysSo) {
  // The server has answers only for the greeting and STLS. After the refusal the client may send
  // QUIT but must not go on to USER in plain text.
  Pop3Server server({{kGreeting, {Write("+OK POP3 ready\r\n")}}, {"STLS", {Write("-ERR unknown command\r\n")}}});
  Check(server.Port(), SECURITY_STARTTLS);
  EXPECT_EQ(check.boxes, std::vector<std::string>{"Error:  The server does not offer STARTTLS.\n"});
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  // The session may be over before the server has read QUIT, so the test waits for the second
  // line.
  EXPECT_TRUE(WaitFor([&] { return server.Lines().size() >= 2; }, 2000));
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"STLS\r\n", "QUIT\r\n"}));
}

TEST_F(SecureCheck, PlainServerOnTheTlsPortEndsInAnErrorNotAHang) {
  // Its greeting is plain text where the client expects a TLS record, which gives
  // SEC_E_ILLEGAL_MESSAGE, 0x80090326.
  Pop3Server server(GoodScript(1));
  Check(server.Port(), SECURITY_TLS);
  EXPECT_EQ(check.boxes, std::vector<std::string>{"Error:  TLS handshake failed.\nSecurity Error: 0x80090326\n"});
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("USER", 0), 0u);
}

TEST_F(SecureCheck, TlsServerOnThePlainPortEndsByTheDeadline) {
  // Both sides wait here, the client for a greeting and the server for the start of a handshake,
  // so only the deadline can end the check. At 300 ms it falls well within the 10 seconds Check
  // allows.
  App.CheckDeadlineMs = 300;
  TlsServer server(Pop3OverTls(ServerCertificate::kGood));
  Check(server.Port(), SECURITY_NONE);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_NETERROR);
  EXPECT_TRUE(server.Lines().empty());
}

struct DovecotCase {
  const char* name;
  int security;
};

const DovecotCase kDovecotCases[] = {{"SslTls", SECURITY_TLS}, {"Starttls", SECURITY_STARTTLS}};

class SecureCheckAgainstDovecot : public SecureCheck, public ::testing::WithParamInterface<DovecotCase> {};

TEST_P(SecureCheckAgainstDovecot, GivesTheMailFace) {
  Dovecot server({{"bob", "secret", 3}}, "127.0.0.1",
                 {Certificates().CertificateFile(ServerCertificate::kGood), Certificates().KeyFile(ServerCertificate::kGood)});
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  // TLS from the first byte has a port of its own; STARTTLS begins on the plain port and switches
  // there.
  Check(GetParam().security == SECURITY_TLS ? server.TlsPort() : server.Port(), GetParam().security);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
  EXPECT_NE(platform_testing::Tray().tip.find(" - 3 messages waiting"), std::string::npos);
  // Only the protocol is compared, not the cipher suite. The order matters most for STARTTLS: USER
  // may be sent only after the agreement is logged.
  EXPECT_TRUE(LoggedInOrder(Log(), {"TLS: TLSv1.3 ", "send USER bob", "send PASS\r\n", "send STAT"}));
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, SecureCheckAgainstDovecot, ::testing::ValuesIn(kDovecotCases), CaseName());

}  // namespace
