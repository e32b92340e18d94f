// The sign-in with OAuth 2.0 as a user meets it: the real program, its Settings and OAuth 2.0 dialogs
// driven with keys on a private X desktop, the local authorization server with the stand-in browser,
// and the private Dovecot taking the token over POP3.
#include "support/regex.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "check/check_fixture.h"
#include "config/password_store.h"
#include "support/case_name.h"
#include "support/desktop.h"
#include "support/dovecot.h"
#include "support/oauth_provider.h"
#include "support/program_process.h"
#include "support/test_certificates.h"
#include "support/wine.h"

namespace {

const char kScope[] = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
const char kMailFace[] = "tray: 10014";
const char kErrorFace[] = "tray: 10016";
const char kExpired[] = "Error:  The sign-in has expired; sign in again in Settings.";
const char kSignedInPage[] = "200\nSigned in to Tindrell; you can close this tab.";
const char kMismatch[] = "The sign-in's answer did not match its request; nothing was stored. Sign in again.";
const char kMismatchPage[] = "400\nThis answer does not belong to Tindrell's sign-in; nothing was stored.";

// The grant the store holds, unsealed; "" when none, "(unreadable)" when it does not open.
std::string StoredGrant(TempStore& store) {
  char grant[4096];
  std::string sealed = store.Get("OAuthRefreshToken");
  if (sealed.empty()) return "";
  return UnprotectPassword(sealed.c_str(), grant, sizeof grant) ? grant : "(unreadable)";
}

// Nothing of a token, code or verifier reaches the log.
void ExpectNoTokenIn(const std::string& log) {
  for (const char* word : {"code=", "code_verifier", "refresh_token=", "access_token", "eyJ"})
    EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}

class OAuthSignIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OAuthProviderOptions options;
    options.deviceIntervalSeconds = 1;
    options.deviceSlowDowns = 1;
    provider = new OAuthProvider(options);
    pop3 = new Dovecot({{"alice", "alice-mail-password", 2}}, "127.0.0.1", {}, DovecotProtocol::kPop3,
                       provider->ForDovecot());
  }
  static void TearDownTestSuite() {
    delete pop3;
    delete provider;
  }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(provider->Started(&why)) << why;
    ASSERT_TRUE(pop3->Started(&why)) << why;
  }
  // An OAuth account at the private Dovecot; the grant as given (none: "").
  void PutAccount(const std::string& grant, bool withAddress = true) {
    if (withAddress) store.Put("POPAddress", "127.0.0.1");
    store.Put("Port", std::to_string(pop3->Port()));
    store.Put("User", "alice");
    store.Put("Logging", "on");
    store.Put("Auth", "1");
    store.Put("OAuthClientId", provider->ClientId());
    store.Put("OAuthAuthorizeUrl", provider->AuthorizeUrl());
    store.Put("OAuthTokenUrl", provider->TokenUrl());
    store.Put("OAuthScope", kScope);
    if (!grant.empty()) store.Put("OAuthRefreshToken", grant);
  }
  std::string StoredGrant() { return ::StoredGrant(store); }
  ProgramEnv Environment(const std::map<std::string, std::string>& extra = {}) {
    ProgramEnv env;
    env.set = extra;
    env.set["PATH"] = provider->BrowserPath() + ":" + getenv("PATH");
    env.set["TINDRELL_AGENT_DIR"] = agentDir.Path();
    return env;
  }
  std::string AgentLog() { return ReadFileBytes(agentDir.Path() + "/agent.log"); }

  static inline OAuthProvider* provider = nullptr;
  static inline Dovecot* pop3 = nullptr;
  TempStore store;
  TempDir agentDir;
};

// The newest visible window of that title, focused; "" when none showed within 15 s.
std::string FocusWindow(const Desktop& desktop, const std::string& title) {
  std::string id;
  Eventually(
      [&] {
        id = desktop.Output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        return !id.empty();
      },
      15000);
  if (id.empty()) return "";
  id = id.substr(0, id.find('\n'));
  return desktop.Run({"xdotool", "windowfocus", "--sync", id}) == 0 ? id : "";
}

void Keys(const Desktop& desktop, std::initializer_list<const char*> keys) {
  for (const char* key : keys) ASSERT_EQ(desktop.Run({"xdotool", "key", "--delay", "30", key}), 0) << key;
}

void Type(const Desktop& desktop, const std::string& text) {
  ASSERT_EQ(desktop.Run({"xdotool", "type", "--delay", "5", text}), 0);
}

// From a first start's Settings (the focus in the address): the address and port typed, OAuth 2.0
// chosen, its dialog opened and the client and its addresses typed there.
void OpenOAuthDialog(const Desktop& desktop, const OAuthProvider& provider, int port) {
  ASSERT_FALSE(FocusWindow(desktop, "Tindrell Settings").empty()) << "Settings did not open";
  Type(desktop, "127.0.0.1");
  Keys(desktop, {"Tab"});
  Type(desktop, std::to_string(port));
  Keys(desktop, {"Tab"});
  Type(desktop, "alice");
  Keys(desktop, {"Tab", "Tab", "Down", "Tab", "space"});  // over the password to Auth: OAuth 2.0; OAuth...
  ASSERT_FALSE(FocusWindow(desktop, "OAuth 2.0 Sign-in").empty()) << "the OAuth 2.0 dialog did not open";
  Keys(desktop, {"Tab"});
  Type(desktop, provider.ClientId());
  Keys(desktop, {"Tab", "Tab"});
  Type(desktop, provider.AuthorizeUrl());
  Keys(desktop, {"Tab"});
  Type(desktop, provider.TokenUrl());
  Keys(desktop, {"Tab"});
  Type(desktop, provider.DeviceUrl());
  Keys(desktop, {"Tab"});
  Type(desktop, kScope);
}

// The OAuth 2.0 dialog's OK (the focus on Sign in...), then Settings' OK from its password field.
void CloseBothWithOk(const Desktop& desktop) {
  ASSERT_FALSE(FocusWindow(desktop, "OAuth 2.0 Sign-in").empty());
  Keys(desktop, {"shift+Tab", "Return"});  // from the scope's field: Return is the default button, OK
  ASSERT_FALSE(FocusWindow(desktop, "Tindrell Settings").empty());
  Keys(desktop, {"shift+Tab", "shift+Tab", "Return"});  // over Auth to the password's field
}

struct BrowserCase {
  const char* name;
  const char* mode;      // the stand-in's TINDRELL_AGENT_MODE
  bool signedIn;
  const char* box;       // the box that ends a failed sign-in
  const char* page;      // the status and page the browser got from the loopback listener
};

void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

class OAuthSignInFromSettings : public OAuthSignIn, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(OAuthSignInFromSettings, StoresTheGrantOnlyForItsOwnAnswerAndChecks) {
  const BrowserCase& c = GetParam();
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  store.Put("Logging", "on");
  ProgramEnv env = Environment({{"TINDRELL_AGENT_MODE", c.mode}});
  for (const auto& [name, value] : desktop.Environment()) env.set[name] = value;
  ProgramProcess program(store, env);
  OpenOAuthDialog(desktop, *provider, pop3->Port());
  Keys(desktop, {"Tab", "space"});  // Sign in...
  if (c.signedIn) {
    ASSERT_TRUE(Eventually([&] { return program.Log().find("Sign-in done") != std::string::npos; }, 30000))
        << program.Log() << AgentLog();
    CloseBothWithOk(desktop);
    EXPECT_TRUE(program.WaitForLine(kMailFace, 20000)) << program.Log();
    EXPECT_NE(StoredGrant(), "");
    EXPECT_NE(StoredGrant(), "(unreadable)");
    EXPECT_EQ(store.AllBytes().find(StoredGrant()), std::string::npos) << "the grant is stored sealed";
    EXPECT_TRUE(program.Log().find("Refresh the access token") != std::string::npos) << program.Log();
  } else {
    EXPECT_TRUE(program.WaitForLine(std::string("box: OAuth 2.0 Sign-in: ") + c.box, 30000)) << program.Log()
                                                                                             << AgentLog();
    CloseBothWithOk(desktop);
    EXPECT_TRUE(Eventually([&] { return program.Log().find(kExpired) != std::string::npos; }, 20000))
        << program.Log();
    EXPECT_EQ(StoredGrant(), "");
  }
  EXPECT_EQ(ReadFileBytes(agentDir.Path() + "/loopback-1.txt"), c.page);
  // Exactly one request reaches the listener: a second finds it closed.
  EXPECT_FALSE(std::filesystem::exists(agentDir.Path() + "/loopback-2.txt"));
  if (std::string(c.mode) == "twice") {
    EXPECT_NE(AgentLog().find("loopback failed"), std::string::npos) << AgentLog();
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  ExpectNoTokenIn(program.Log());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OAuthSignInFromSettings,
    ::testing::Values(
        BrowserCase{"SignedIn", "allow", true, "", kSignedInPage},
        BrowserCase{"SecondRequestRefused", "twice", true, "", kSignedInPage},
        BrowserCase{"WrongState", "tamper-state", false, kMismatch, kMismatchPage},
        BrowserCase{"MissingState", "drop-state", false, kMismatch, kMismatchPage},
        BrowserCase{"ConsentRefused", "deny", false, "The sign-in was refused (access_denied); nothing was stored.",
                    "200\nThe sign-in was refused; Tindrell stored nothing. You can close this tab."}),
    test_support::CaseName());

TEST_F(OAuthSignIn, TheDeviceFlowFromSettingsEndToEnd) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  store.Put("Logging", "on");
  ProgramEnv env = Environment();
  for (const auto& [name, value] : desktop.Environment()) env.set[name] = value;
  ProgramProcess program(store, env);
  OpenOAuthDialog(desktop, *provider, pop3->Port());
  Keys(desktop, {"Tab", "Tab", "space"});  // Sign in with a code...
  ASSERT_TRUE(program.WaitForLine("box: Sign in with a code: ", 20000)) << program.Log();
  std::string line;
  for (const std::string& l : program.Lines())
    if (l.find("box: Sign in with a code: ") != std::string::npos) line = l;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex("open (\\S+) in a browser on any device and enter the code (\\S+)")))
      << line;
  ASSERT_EQ(std::system((provider->DeviceLoginPath() + " '" + m[1].str() + "' '" + m[2].str() + "'").c_str()), 0);
  ASSERT_TRUE(Eventually([&] { return program.Log().find("Sign-in done") != std::string::npos; }, 30000))
      << program.Log();
  Keys(desktop, {"shift+Tab"});  // from Sign in with a code... back to Sign in...
  CloseBothWithOk(desktop);
  EXPECT_TRUE(program.WaitForLine(kMailFace, 20000)) << program.Log();
  EXPECT_NE(StoredGrant(), "");
  EXPECT_EQ(program.Log().find("Sign-in: open the browser"), std::string::npos) << program.Log();
  EXPECT_NE(provider->RequestLog().find(R"("error":"slow_down")"), std::string::npos) << provider->RequestLog();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

// Headless, with the grant in the store: each check's access token is already within its last minute,
// so every check refreshes first, stores the rotated grant and then signs in to Dovecot with the new token.
TEST_F(OAuthSignIn, AnExpiringAccessTokenIsRefreshedBeforeEachCheck) {
  OAuthProviderOptions options;
  options.accessTokenSeconds = 30;
  OAuthProvider shortLived(options);
  std::string why;
  ASSERT_TRUE(shortLived.Started(&why)) << why;
  Dovecot mail({{"alice", "alice-mail-password", 2}}, "127.0.0.1", {}, DovecotProtocol::kPop3, shortLived.ForDovecot());
  ASSERT_TRUE(mail.Started(&why)) << why;
  OAuthTokens first = shortLived.Grant(kScope);
  ASSERT_FALSE(first.refreshToken.empty()) << first.raw;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(mail.Port()));
  store.Put("User", "alice");
  store.Put("Logging", "on");
  store.Put("Auth", "1");
  store.Put("OAuthClientId", shortLived.ClientId());
  store.Put("OAuthTokenUrl", shortLived.TokenUrl());
  store.Put("OAuthScope", kScope);
  store.Put("OAuthRefreshToken", first.refreshToken);  // pasted in plain, as a headless user may
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine(kMailFace, 20000)) << program.Log();
  std::string second = StoredGrant();
  EXPECT_NE(second, first.refreshToken);
  EXPECT_NE(second, "");
  // A second start asks the first for a check.
  ProgramProcess again(store);
  EXPECT_EQ(again.WaitExit(10000), 0);
  ASSERT_TRUE(Eventually([&] { return StoredGrant() != second; }, 20000)) << program.Log();
  EXPECT_TRUE(Eventually(
      [&] {
        const std::string log = program.Log();
        size_t at = log.find("Refresh the access token");
        return at != std::string::npos && log.find("Refresh the access token", at + 1) != std::string::npos &&
               log.rfind("+OK") > log.rfind("Refresh the access token");
      },
      20000))
      << program.Log();
  // The spent grants are refused now: rotation took place at the server too.
  EXPECT_EQ(shortLived.Refresh(first.refreshToken).error, "invalid_grant");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

TEST_F(OAuthSignIn, ARevokedGrantSaysTheSignInExpiredAndReachesNoMailServer) {
  OAuthTokens tokens = provider->Grant(kScope);
  ASSERT_FALSE(tokens.refreshToken.empty()) << tokens.raw;
  ASSERT_TRUE(provider->Revoke(tokens.refreshToken));
  PutAccount(tokens.refreshToken);
  store.Put("ErrorMessages", "on");
  ProgramProcess program(store);
  EXPECT_TRUE(program.WaitForLine(std::string("box: Tindrell: ") + kExpired, 20000)) << program.Log();
  EXPECT_TRUE(program.WaitForLine(kErrorFace, 5000));
  EXPECT_EQ(program.Log().find("connect"), std::string::npos) << program.Log();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

struct StoredGrantCase {
  const char* name;
  DovecotProtocol protocol;
  bool tls;            // TLS from the first byte (Security 1) on Dovecot's TLS port
  bool httpsProvider;  // the token endpoint over https
  const char* signIn;  // the log's sign-in command
};

void PrintTo(const StoredGrantCase& c, std::ostream* os) { *os << c.name; }

class OAuthStoredGrant : public ::testing::TestWithParam<StoredGrantCase> {};

// Headless, a grant pasted in plain: refreshed before the first check, its successor stored sealed, then
// the new access token taken by Dovecot's oauth2 passdb and the mail face shown.
TEST_P(OAuthStoredGrant, IsRefreshedBeforeTheCheckAndShowsTheMail) {
  const StoredGrantCase& c = GetParam();
  const bool imap = c.protocol == DovecotProtocol::kImap;
  test_support::TestCertificates& certificates = test_support::SharedCertificates();
  OAuthProvider provider(OAuthProviderOptions{.https = c.httpsProvider});
  std::string why;
  ASSERT_TRUE(provider.Started(&why)) << why;
  DovecotTls tls;
  if (c.tls)
    tls = {certificates.CertificateFile(test_support::ServerCertificate::kGood),
           certificates.KeyFile(test_support::ServerCertificate::kGood)};
  Dovecot mail({{"alice", "alice-mail-password", 2}}, "127.0.0.1", tls, c.protocol, provider.ForDovecot());
  ASSERT_TRUE(mail.Started(&why)) << why;
  const std::string scope = imap ? "https://outlook.office.com/IMAP.AccessAsUser.All offline_access" : kScope;
  OAuthTokens grant = provider.Grant(scope);
  ASSERT_FALSE(grant.refreshToken.empty()) << grant.raw;
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(c.tls ? mail.TlsPort() : mail.Port()));
  if (c.tls) store.Put("Security", "1");
  if (imap) store.Put("Protocol", "1");
  store.Put("User", "alice");
  store.Put("Logging", "on");
  store.Put("Auth", "1");
  store.Put("OAuthClientId", provider.ClientId());
  store.Put("OAuthTokenUrl", provider.TokenUrl());
  store.Put("OAuthScope", scope);
  store.Put("OAuthRefreshToken", grant.refreshToken);
  ProgramEnv env;
  // The test CA alone, for the mail server's and the provider's certificates.
  env.set["SSL_CERT_FILE"] = certificates.CaFile();
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(kMailFace, 20000)) << program.Log() << provider.RequestLog();
  EXPECT_TRUE(program.WaitForLine(imap ? " - 2 unread messages" : " - 2 messages waiting", 1000)) << program.Log();
  const std::string log = program.Log();
  EXPECT_TRUE(LoggedInOrder(log, {"Refresh the access token\n", "New refresh token stored\n", "Access token received\n",
                                  "connect\n", c.signIn}));
  if (c.tls) {
    EXPECT_NE(log.find("TLS: TLSv1.3 "), std::string::npos) << log;
  }
  EXPECT_NE(StoredGrant(store), grant.refreshToken);
  EXPECT_NE(StoredGrant(store), "");
  EXPECT_NE(StoredGrant(store), "(unreadable)");
  EXPECT_EQ(store.AllBytes().find(StoredGrant(store)), std::string::npos) << "the grant is stored sealed";
  // The pasted grant was spent at the server: the stored one is its successor.
  EXPECT_EQ(provider.Refresh(grant.refreshToken).error, "invalid_grant");
  EXPECT_NE(provider.RequestLog().find(R"("grant_type":"refresh_token")"), std::string::npos) << provider.RequestLog();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  ExpectNoTokenIn(program.Log());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OAuthStoredGrant,
    ::testing::Values(StoredGrantCase{"Imap", DovecotProtocol::kImap, false, false, "AUTHENTICATE XOAUTH2"},
                      StoredGrantCase{"Pop3OverTls", DovecotProtocol::kPop3, true, false, "send AUTH XOAUTH2"},
                      StoredGrantCase{"Pop3OverTlsProviderOverHttps", DovecotProtocol::kPop3, true, true,
                                      "send AUTH XOAUTH2"},
                      StoredGrantCase{"ImapOverTlsProviderOverHttps", DovecotProtocol::kImap, true, true,
                                      "AUTHENTICATE XOAUTH2"}),
    test_support::CaseName());

}  // namespace
