// The sign-in with a token inside TLS: from the first byte, and after STLS, where CAPA is asked only inside
// the channel (what the server listed in clear may have changed) and nothing of the token goes in clear.
#include <gtest/gtest.h>

#include <ctime>

#include "check/check.h"
#include "check/check_fixture.h"
#include "config/base64.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"

using namespace test_support;

namespace {

// Made at the first call and then shared, so the authority the fixture trusts and the certificate
// the server shows come from the same set.
TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

const char kToken[] = "ya29.a0AfB_byC-token-in-tls";

// The whole XOAUTH2 response for kToken: 50 bytes of message, 68 characters of base64. The literal
// is split before "auth" so that its "a" is not read as part of the hex escape.
std::string Response() {
  std::string message = std::string(
                            "user=bob\x01"
                            "auth=Bearer ") +
                        kToken + "\x01\x01";
  return Base64Encode(reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

struct TlsSignInCase {
  const char* name;
  int security;
  // The lines expected inside and outside the channel, in order. "R" stands for the response line;
  // real lines end in CRLF, so it cannot be mistaken for one.
  std::vector<std::string> received;
};

class SignInOverTls : public AppTestWithParam<TlsSignInCase> {
 protected:
  CheckSetup check{*this};
  // A member, so the test authority is in place before the body starts the check.
  TrustOnly trust{Certificates().CaFile()};
};

TEST_P(SignInOverTls, SignsInInsideTheChannel) {
  const TlsSignInCase& c = GetParam();
  TlsServerScript script = Pop3OverTls(Certificates().CertificateFile(ServerCertificate::kGood),
                                       Certificates().KeyFile(ServerCertificate::kGood));
  // The script is made for TLS from the first byte. For STLS its records are emptied and a
  // greeting in clear is set; the comma keeps both under the one `if`.
  if (c.security == SECURITY_STARTTLS) script.records.clear(), script.startTlsGreeting = "+OK ready\r\n";
  const std::string response = Response();
  // Copied before `reply` is replaced: the new function hands STAT, UIDL and QUIT on to it, and
  // through script.reply it would call itself.
  auto inner = script.reply;
  script.reply = [inner, response](const std::string& line) -> std::string {
    if (line == "CAPA\r\n") return "+OK\r\nUSER\r\nSASL PLAIN XOAUTH2\r\n.\r\n";
    if (line == "AUTH XOAUTH2\r\n") return "+ \r\n";
    if (line == response + "\r\n") return "+OK signed in\r\n";
    if (line.rfind("STAT", 0) == 0 || line.rfind("UIDL", 0) == 0 || line.rfind("QUIT", 0) == 0) return inner(line);
    // A sign-in by USER and PASS, or a response that differs in one byte, ends here and cannot
    // reach the mail face by another way.
    return "-ERR unexpected\r\n";
  };
  TlsServer server(script);
  PointAt("127.0.0.1", server.Port());
  App.Accounts[0].Security = c.security;
  App.Accounts[0].Auth = AUTH_OAUTH;
  snprintf(App.Sessions[0].AccessToken, sizeof App.Sessions[0].AccessToken, "%s", kToken);
  // Good for an hour: the check uses it as it is, without a refresh first.
  App.Sessions[0].AccessTokenExpires = static_cast<long long>(time(nullptr)) + 3600;
  StartCheck();
  ASSERT_TRUE(WaitFor(SessionEnded, 10000)) << Log();
  // The server must be through before its lines are read, or the last ones could be absent.
  EXPECT_TRUE(server.WaitDone(5000));

  std::vector<std::string> received = c.received;
  for (std::string& line : received)
    if (line == "R") line = response + "\r\n";
  // Equality of the whole list also rules out a CAPA before STLS: that row has a single CAPA,
  // behind it.
  EXPECT_EQ(server.Lines(), received);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL) << Log();
  // "TLS: " comes first, so the channel was logged before CAPA and the sign-in were sent.
  EXPECT_TRUE(LoggedInOrder(
      Log(), {"TLS: ", "send CAPA\r\n", "send AUTH XOAUTH2\r\n", "send (XOAUTH2 response)\r\n", "send STAT\r\n"}));
  EXPECT_EQ(server.Received().find(kToken), std::string::npos) << "nothing of the token in clear";
  // The token is not readable as such in base64, so the search for kToken alone would not notice a
  // response sent in clear; its first 16 characters would show it.
  EXPECT_EQ(server.Received().find(response.substr(0, 16)), std::string::npos);
  EXPECT_EQ(Log().find(kToken), std::string::npos);
  EXPECT_TRUE(check.boxes.empty());
}

// The two rows differ only in the STLS line in front; what follows must be the same dialogue.
INSTANTIATE_TEST_SUITE_P(Cases, SignInOverTls,
                         ::testing::Values(TlsSignInCase{"FromTheFirstByte",
                                                         SECURITY_TLS,
                                                         {"CAPA\r\n", "AUTH XOAUTH2\r\n", "R", "STAT\r\n", "UIDL\r\n",
                                                          "QUIT\r\n"}},
                                           TlsSignInCase{"AfterStls",
                                                         SECURITY_STARTTLS,
                                                         {"STLS\r\n", "CAPA\r\n", "AUTH XOAUTH2\r\n", "R", "STAT\r\n",
                                                          "UIDL\r\n", "QUIT\r\n"}}),
                         test_support::CaseName());

}  // namespace
