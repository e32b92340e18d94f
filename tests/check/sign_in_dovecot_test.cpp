// The sign-in with a token against a real Dovecot whose oauth2 passdb asks the local authorization server:
// POP3 and IMAP, plain and inside TLS, with a token the chain granted and refreshed; and a token that has
// expired, refused after Dovecot's own challenge is answered.
#include <gtest/gtest.h>

#include <ctime>

#include <chrono>
#include <memory>
#include <thread>

#include "check/check.h"
#include "check/check_fixture.h"
#include "config/oauth_presets.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/oauth_provider.h"
#include "support/test_certificates.h"
#include "testing.h"

using namespace test_support;

namespace {

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

struct DovecotSignInCase {
  const char* name;
  DovecotProtocol protocol;
  int security;
};

void PrintTo(const DovecotSignInCase& c, std::ostream* os) { *os << c.name; }

class SignInAgainstDovecot : public AppTestWithParam<DovecotSignInCase> {
 protected:
  CheckSetup check{*this};
  TrustOnly trust{Certificates().CaFile()};

  // Dovecot for alice, the grant's user, with the provider's introspection; the account points at it.
  void Start(const OAuthProviderOptions& options, DovecotProtocol protocol, int security) {
    provider = std::make_unique<OAuthProvider>(options);
    std::string why;
    ASSERT_TRUE(provider->Started(&why)) << why;
    server = std::make_unique<Dovecot>(std::vector<Mailbox>{{"alice", "alice-mail-password", 2}}, "127.0.0.1",
                                       DovecotTls{Certificates().CertificateFile(ServerCertificate::kGood),
                                                  Certificates().KeyFile(ServerCertificate::kGood)},
                                       protocol, provider->ForDovecot());
    ASSERT_TRUE(server->Started(&why)) << why;
    int imap = protocol == DovecotProtocol::kImap;
    PointAt("127.0.0.1", security == SECURITY_TLS ? server->TlsPort() : server->Port());
    AccountSettings& a = App.Accounts[0];
    a.Protocol = imap ? PROTOCOL_IMAP : PROTOCOL_POP3;
    a.Security = security;
    a.Auth = AUTH_OAUTH;
    snprintf(a.User, sizeof a.User, "%s", provider->User().c_str());
    snprintf(a.Password, sizeof a.Password, "%s", "");
  }

  // A grant through the stand-in browser, its refresh token exchanged for the access token the check uses.
  std::string AccessToken(int protocol) {
    const OAuthPreset* preset = OAuthPresetOf(OAUTH_PROVIDER_MICROSOFT);
    OAuthTokens granted = provider->Grant(OAuthPresetScope(preset, protocol));
    EXPECT_EQ(granted.error, "") << granted.raw;
    OAuthTokens refreshed = provider->Refresh(granted.refreshToken);
    EXPECT_EQ(refreshed.error, "") << refreshed.raw;
    EXPECT_NE(refreshed.accessToken, "");
    snprintf(App.Sessions[0].AccessToken, sizeof App.Sessions[0].AccessToken, "%s", refreshed.accessToken.c_str());
    // Good for an hour: the check uses it as it is, without a refresh first.
    App.Sessions[0].AccessTokenExpires = static_cast<long long>(time(nullptr)) + 3600;
    return refreshed.accessToken;
  }

  std::unique_ptr<OAuthProvider> provider;
  std::unique_ptr<Dovecot> server;
};

TEST_P(SignInAgainstDovecot, AGrantedTokenGivesTheMailFace) {
  const DovecotSignInCase& c = GetParam();
  Start({}, c.protocol, c.security);
  if (HasFatalFailure()) return;
  std::string token = AccessToken(App.Accounts[0].Protocol);
  StartCheck();
  const bool imap = c.protocol == DovecotProtocol::kImap;
  // An IMAP session stays open idling once it has shown the count.
  ASSERT_TRUE(WaitFor(
      [] { return platform_testing::Tray().icon == IDI_MAIL || platform_testing::Tray().icon == IDI_NETERROR; }, 10000))
      << Log() << server->Log();
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL) << Log() << server->Log();
  if (!imap) {
    EXPECT_TRUE(WaitFor(SessionEnded));
  }
  EXPECT_TRUE(check.boxes.empty());
  EXPECT_NE(server->Log().find("Login: user=<alice>, method=XOAUTH2"), std::string::npos) << server->Log();
  EXPECT_TRUE(LoggedInOrder(
      Log(), {imap ? " AUTHENTICATE XOAUTH2\r\n" : "send AUTH XOAUTH2\r\n", imap ? " STATUS " : "send STAT\r\n"}));
  if (c.security != SECURITY_NONE) {
    EXPECT_TRUE(LoggedInOrder(Log(), {"TLS: ", "XOAUTH2"}));
  }
  EXPECT_EQ(Log().find(token), std::string::npos);
  EXPECT_EQ(Log().find(token.substr(0, 12)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignInAgainstDovecot,
                         ::testing::Values(DovecotSignInCase{"Pop3", DovecotProtocol::kPop3, SECURITY_NONE},
                                           DovecotSignInCase{"Pop3Tls", DovecotProtocol::kPop3, SECURITY_TLS},
                                           DovecotSignInCase{"Pop3Stls", DovecotProtocol::kPop3, SECURITY_STARTTLS},
                                           DovecotSignInCase{"Imap", DovecotProtocol::kImap, SECURITY_NONE},
                                           DovecotSignInCase{"ImapTls", DovecotProtocol::kImap, SECURITY_TLS},
                                           DovecotSignInCase{"ImapStarttls", DovecotProtocol::kImap,
                                                             SECURITY_STARTTLS}),
                         test_support::CaseName());

class ExpiredTokenAgainstDovecot : public SignInAgainstDovecot {};

// The token's lifetime is one second; once the provider has it expired, Dovecot refuses it after its challenge.
TEST_P(ExpiredTokenAgainstDovecot, IsRefusedAfterTheChallengeIsAnswered) {
  const DovecotSignInCase& c = GetParam();
  OAuthProviderOptions options;
  options.accessTokenSeconds = 1;
  Start(options, c.protocol, c.security);
  if (HasFatalFailure()) return;
  std::string token = AccessToken(App.Accounts[0].Protocol);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  StartCheck();
  ASSERT_TRUE(WaitFor([] { return platform_testing::Tray().icon == IDI_NETERROR && SessionEnded(); }, 10000))
      << Log() << server->Log();
  const bool imap = c.protocol == DovecotProtocol::kImap;
  EXPECT_TRUE(LoggedInOrder(Log(), {"recv: + eyJ", "send \r\n", imap ? "NO [AUTHENTICATIONFAILED]" : "recv: -ERR",
                                    imap ? " LOGOUT\r\n" : "send QUIT\r\n", "Error:  Sign-in refused.\n"}))
      << server->Log();
  ASSERT_EQ(check.boxes.size(), 1u);
  EXPECT_EQ(check.boxes[0].rfind(imap ? "Error:  Sign-in refused.\na" : "Error:  Sign-in refused.\n-ERR [AUTH]", 0), 0u)
      << check.boxes[0];
  EXPECT_EQ(Log().find(token), std::string::npos);
  EXPECT_NE(server->Log().find("oauth2 failed"), std::string::npos) << server->Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpiredTokenAgainstDovecot,
                         ::testing::Values(DovecotSignInCase{"Pop3", DovecotProtocol::kPop3, SECURITY_NONE},
                                           DovecotSignInCase{"Imap", DovecotProtocol::kImap, SECURITY_NONE}),
                         test_support::CaseName());

}  // namespace
