// The OAuth 2.0 chain the sign-in tests stand on, without the program: the local authorization server,
// the stand-in browser and device user, and Dovecot taking the tokens over POP3 and IMAP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/oauth_provider.h"

namespace {

const char kScope[] = "https://outlook.office.com/POP.AccessAsUser.All offline_access";

// Packs three bytes into 24 bits and writes them as four 6-bit digits. A short last group leaves
// its absent bytes zero and puts '=' where a digit would hold none of the input: "a" gives "YQ==",
// "ab" gives "YWI=". Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed; its
    // high bits would otherwise run over the other bytes of the group.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The reverse of Base64, used to read a server's challenge. It stops at the first character
// outside the alphabet, which is how padding ends it, so malformed text yields the bytes decoded
// up to that point and no error.
std::string Unbase64(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t value = digits.find(c);
    if (value == std::string::npos) break;
    // Old bits are never masked off: they leave at the top of the unsigned value, and the 0xff
    // below takes just the byte wanted.
    bits = (bits << 6) | static_cast<unsigned>(value);
    // count is the number of bits not yet written out. For "YQ==", Y makes it 6 and Q makes it 12,
    // so one byte goes out from above the lowest 4 bits: 1552 >> 4 is 97, 'a'. Then '=' ends the
    // loop and those 4 bits are dropped.
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xff);
  }
  return out;
}

// A mail client on a plain loopback connection: a line out, the server's lines in.
class Line {
 public:
  // A failed connection is not reported here: fd_ stays -1, Send then has no effect and Until
  // returns "" at once, which callers see as a missing greeting.
  explicit Line(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<::sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close the same number a second time, perhaps
  // after it had been given to another socket.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The result is dropped on purpose, since a dead connection shows as an empty answer from the
  // next Until. Without MSG_NOSIGNAL, writing after the server has closed could raise SIGPIPE and
  // end the whole test process.
  void Send(const std::string& line) { (void)!::send(fd_, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL); }
  // Lines up to and with the first that starts with one of the prefixes ("" when none came in 10 s).
  std::string Until(std::initializer_list<std::string> prefixes) {
    // Starts with what the last call read beyond its matching line, so replies that arrive in one
    // packet are not lost between calls. The clear is needed because a moved-from string has no
    // promised content.
    std::string got = std::move(rest_);
    rest_.clear();
    for (;;) {
      // Only lines whose CRLF has arrived are compared; a partial one stays in got and is looked
      // at again after the next read. Lines before the match are returned with it, so Until({"."})
      // gives a whole multi-line reply.
      for (size_t start = 0, end; (end = got.find("\r\n", start)) != std::string::npos; start = end + 2) {
        for (const std::string& prefix : prefixes)
          if (got.compare(start, prefix.size(), prefix) == 0) {
            std::string all = got.substr(0, end + 2);
            rest_ = got.substr(end + 2);
            return all;
          }
      }
      pollfd p{fd_, POLLIN, 0};
      char buffer[4096];
      // The ten seconds apply to each wait for data, not to the whole call. A timeout, a closed
      // connection and a missing descriptor all end as n <= 0, and whatever was read by then is
      // discarded.
      ssize_t n = fd_ >= 0 && ::poll(&p, 1, 10000) == 1 ? ::recv(fd_, buffer, sizeof buffer, 0) : 0;
      if (n <= 0) return "";
      got.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string rest_;
};

// The initial response of XOAUTH2: fields ended by the byte 1, with one more at the end. The octal
// escape stops after three digits; written as \x01, it would take the 'a' of "auth" as a further
// hex digit.
std::string Xoauth2(const std::string& user, const std::string& token) {
  return Base64("user=" + user + "\001auth=Bearer " + token + "\001\001");
}

// The same token in OAUTHBEARER's form, which opens with a GS2 header: "n" for no channel binding,
// then the user. The user is put in unescaped, so it must contain no ',' or '='.
std::string Oauthbearer(const std::string& user, const std::string& token) {
  return Base64("n,a=" + user + ",\001auth=Bearer " + token + "\001\001");
}

// One sign-in: true when the server took it. A refusal's challenge must be base64 JSON, answered as the
// mechanism asks (an empty line, AQ==) before the final refusal; its text goes to *challenge.
bool Pop3SignIn(int port, const std::string& mechanism, const std::string& response, std::string* challenge) {
  // A missing greeting or a refused AUTH returns false before the response is sent and leaves
  // *challenge as it was. A caller that expects a refusal should therefore look at the challenge
  // too, to know that the token itself was judged.
  Line pop3(port);
  if (pop3.Until({"+OK"}).empty()) return false;
  pop3.Send("AUTH " + mechanism);
  // The response goes out only after the server's "+" prompt. An empty string from a timeout fails
  // this test as well as "-ERR" does.
  if (pop3.Until({"+", "-ERR"}).rfind("+", 0) != 0) return false;
  pop3.Send(response);
  std::string answer = pop3.Until({"+OK", "-ERR", "+ "});
  if (answer.rfind("+OK", 0) == 0) return true;
  // The space tells a challenge from "+OK". The substr below cuts four characters: "+ " in front
  // and CRLF at the end.
  if (answer.rfind("+ ", 0) == 0) {
    *challenge = Unbase64(answer.substr(2, answer.size() - 4));
    // The exchange is still open after a challenge; the server gives its final -ERR only once the
    // client has answered.
    pop3.Send(mechanism == "XOAUTH2" ? "" : "AQ==");
    answer = pop3.Until({"+OK", "-ERR"});
  }
  // Fails the test when the server went silent or accepted after a challenge, although the caller
  // would be content with the false returned.
  EXPECT_EQ(answer.rfind("-ERR", 0), 0u) << answer;
  return false;
}

// The IMAP counterpart of Pop3SignIn, with the response sent in the command itself, so no prompt
// is awaited. Untagged "* " lines are passed over, because Until stops only at the tag "a " or a
// challenge. Anything but "a OK", silence included, returns false without failing the test.
bool ImapSignIn(int port, const std::string& mechanism, const std::string& response, std::string* challenge) {
  Line imap(port);
  if (imap.Until({"* OK"}).empty()) return false;
  imap.Send("a AUTHENTICATE " + mechanism + " " + response);  // SASL-IR
  std::string answer = imap.Until({"a ", "+ "});
  if (answer.rfind("+ ", 0) == 0) {
    *challenge = Unbase64(answer.substr(2, answer.size() - 4));
    imap.Send(mechanism == "XOAUTH2" ? "" : "AQ==");
    answer = imap.Until({"a "});
  }
  return answer.rfind("a OK", 0) == 0;
}

// The provider and both Dovecots are static and shared by the tests of a suite; googletest runs
// the suite set-up anew for each derived suite. The provider must come first, as the Dovecots are
// configured from it, and goes last. Since grants share one provider, each test makes its own and
// revokes only that.
class OAuthChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    provider = new OAuthProvider();
    pop3 = new Dovecot({{"alice", "alice-mail-password", 2}, {"bob", "bob-mail-password", 1}}, "127.0.0.1", {},
                       DovecotProtocol::kPop3, provider->ForDovecot());
    imap = new Dovecot({{"alice", "alice-mail-password", 2}}, "127.0.0.1", {}, DovecotProtocol::kImap,
                       provider->ForDovecot());
  }
  static void TearDownTestSuite() {
    delete imap;
    delete pop3;
    delete provider;
  }
  // Start-up is checked here and not in the suite set-up, so that every test stops with the reason
  // when a server did not come up.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(provider->Started(&why)) << why;
    ASSERT_TRUE(pop3->Started(&why)) << why;
    ASSERT_TRUE(imap->Started(&why)) << why;
  }
  // A grant whose tokens the chain gives; fails the test otherwise.
  static OAuthTokens Signed() {
    // A function that returns a value cannot use ASSERT, so the test goes on with empty tokens
    // after these failures.
    OAuthTokens tokens = provider->Grant(kScope);
    EXPECT_FALSE(tokens.accessToken.empty()) << tokens.raw;
    EXPECT_FALSE(tokens.refreshToken.empty()) << tokens.raw;
    return tokens;
  }
  // Signs in as alice because the grants are hers; the same token is refused for bob.
  static bool Pop3Takes(const std::string& token) {
    std::string challenge;
    return Pop3SignIn(pop3->Port(), "XOAUTH2", Xoauth2("alice", token), &challenge);
  }
  static inline OAuthProvider* provider = nullptr;
  static inline Dovecot* pop3 = nullptr;
  static inline Dovecot* imap = nullptr;
};

TEST_F(OAuthChain, CodeWithPkceGivesTokensForTheAskedScope) {
  OAuthTokens tokens = Signed();
  // offline_access is not echoed (the server grants it only with prompt=consent); the refresh token comes anyway.
  EXPECT_EQ(tokens.scope, "https://outlook.office.com/POP.AccessAsUser.All");
  EXPECT_EQ(tokens.expiresIn, 3600);
  EXPECT_NE(tokens.raw.find(R"("requests":[{"state_matches":true,"has_state":true,"has_code":true}])"),
            std::string::npos)
      << tokens.raw;
  EXPECT_NE(provider->RequestLog().find(R"("path":"/token","grant_type":"authorization_code")"), std::string::npos);
}

TEST_F(OAuthChain, DovecotAdvertisesTheTokenMechanisms) {
  Line line(pop3->Port());
  // Takes the greeting off the connection before the command, so that the reply searched below is
  // the one to CAPA.
  line.Until({"+OK"});
  line.Send("CAPA");
  EXPECT_NE(line.Until({"."}).find("SASL PLAIN LOGIN XOAUTH2 OAUTHBEARER\r\n"), std::string::npos);
  Line other(imap->Port());
  // No command is sent: the capabilities are expected in the IMAP greeting itself.
  EXPECT_NE(other.Until({"* OK"}).find("AUTH=PLAIN AUTH=LOGIN AUTH=XOAUTH2 AUTH=OAUTHBEARER"), std::string::npos);
}

struct SignInCase {
  const char* name;
  bool imap;
  const char* mechanism;
  const char* refusal;  // in the failure challenge's JSON
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from OAuthChain.
class OAuthChainSignIn : public OAuthChain, public ::testing::WithParamInterface<SignInCase> {
 protected:
  bool SignIn(const std::string& user, const std::string& token, std::string* challenge) {
    std::string mechanism = GetParam().mechanism;
    std::string response = mechanism == "XOAUTH2" ? Xoauth2(user, token) : Oauthbearer(user, token);
    return GetParam().imap ? ImapSignIn(imap->Port(), mechanism, response, challenge)
                           : Pop3SignIn(pop3->Port(), mechanism, response, challenge);
  }
};

TEST_P(OAuthChainSignIn, AValidTokenIsTakenAndOthersRefusedWithAChallenge) {
  OAuthTokens tokens = Signed();
  std::string challenge;
  EXPECT_TRUE(SignIn("alice", tokens.accessToken, &challenge)) << challenge;
  // An accepted sign-in leaves the challenge empty, so the text checked next comes from this
  // refusal.
  EXPECT_FALSE(SignIn("alice", tokens.accessToken + "x", &challenge));
  EXPECT_NE(challenge.find(GetParam().refusal), std::string::npos) << challenge;
  challenge.clear();
  EXPECT_FALSE(SignIn("alice", tokens.refreshToken, &challenge)) << "a refresh token is no access token";
  // Only the POP3 server has a mailbox for bob; over IMAP a refusal would say nothing about the
  // token's owner.
  if (!GetParam().imap) {
    EXPECT_FALSE(SignIn("bob", tokens.accessToken, &challenge)) << "alice's token for bob";
  }
  // Has to come after the other sign-ins, because revoking the refresh token also ends the access
  // token they use.
  ASSERT_TRUE(provider->Revoke(tokens.refreshToken));
  // Cleared so that the last check proves this refusal brought a challenge, and not an earlier
  // one.
  challenge.clear();
  EXPECT_FALSE(SignIn("alice", tokens.accessToken, &challenge)) << "the revoked grant's access token";
  EXPECT_FALSE(challenge.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, OAuthChainSignIn,
    ::testing::Values(SignInCase{"Pop3Xoauth2", false, "XOAUTH2", R"("status":"401")"},
                      SignInCase{"Pop3Oauthbearer", false, "OAUTHBEARER", R"("status":"invalid_token")"},
                      SignInCase{"ImapXoauth2SaslIr", true, "XOAUTH2", R"("status":"401")"},
                      SignInCase{"ImapOauthbearerSaslIr", true, "OAUTHBEARER", R"("status":"invalid_token")"}),
    test_support::CaseName());

TEST_F(OAuthChain, RefreshRotatesAndAReusedTokenEndsTheGrant) {
  OAuthTokens first = Signed();
  OAuthTokens second = provider->Refresh(first.refreshToken);
  ASSERT_FALSE(second.refreshToken.empty()) << second.raw;
  EXPECT_NE(second.refreshToken, first.refreshToken);
  EXPECT_NE(second.accessToken, first.accessToken);
  EXPECT_EQ(second.scope, first.scope);
  // Must come before the reuse below, which ends the whole grant and this access token with it.
  EXPECT_TRUE(Pop3Takes(second.accessToken));
  // The old one again: refused, and (reuse of a rotated token) the newer one with it.
  EXPECT_EQ(provider->Refresh(first.refreshToken).error, "invalid_grant");
  EXPECT_EQ(provider->Refresh(second.refreshToken).error, "invalid_grant");
  EXPECT_FALSE(Pop3Takes(second.accessToken));
}

TEST_F(OAuthChain, ARevokedGrantGivesInvalidGrant) {
  OAuthTokens tokens = Signed();
  ASSERT_TRUE(provider->Revoke(tokens.refreshToken));
  OAuthTokens refused = provider->Refresh(tokens.refreshToken);
  EXPECT_EQ(refused.error, "invalid_grant") << refused.raw;
  EXPECT_TRUE(refused.accessToken.empty());
  EXPECT_NE(provider->RequestLog().find(
                R"("grant_type":"refresh_token","client_id":"tindrell-test","status":400,"error":"invalid_grant")"),
            std::string::npos)
      << provider->RequestLog();
}

TEST_F(OAuthChain, TheConfidentialClientSignsInWithItsSecret) {
  OAuthGrantOptions options;
  options.confidential = true;
  OAuthTokens tokens = provider->Grant("https://mail.google.com/", options);
  ASSERT_FALSE(tokens.refreshToken.empty()) << tokens.raw;
  EXPECT_EQ(tokens.scope, "https://mail.google.com/");
  // The second argument makes the refresh as the confidential client. It rotates the token, so the
  // public client's attempt below uses the new one: its refusal then comes from the wrong client,
  // not from reuse.
  OAuthTokens next = provider->Refresh(tokens.refreshToken, true);
  EXPECT_FALSE(next.accessToken.empty()) << next.raw;
  EXPECT_TRUE(Pop3Takes(next.accessToken));
  // The public client cannot use the confidential one's grant.
  EXPECT_EQ(provider->Refresh(next.refreshToken).error, "invalid_grant");
}

TEST_F(OAuthChain, TheDeviceFlowCompletesWithTheDeviceUser) {
  OAuthTokens tokens = provider->DeviceGrant(kScope);
  ASSERT_FALSE(tokens.accessToken.empty()) << tokens.raw;
  EXPECT_FALSE(tokens.refreshToken.empty());
  EXPECT_TRUE(Pop3Takes(tokens.accessToken));
  EXPECT_NE(provider->RequestLog().find(R"("grant_type":"urn:ietf:params:oauth:grant-type:device_code")"),
            std::string::npos);
}

TEST_F(OAuthChain, TheDeviceUserIsToldOfAWrongCode) {
  std::string said = provider->EnterUserCode(provider->Issuer() + "/device", "WXYZ-WXYZ");
  EXPECT_NE(said.find("The code you entered is incorrect"), std::string::npos) << said;
  EXPECT_NE(ReadFileBytes(provider->AgentDir() + "/agent.log").find("finished page 200"), std::string::npos);
}

TEST_F(OAuthChain, TheBrowserEnvironmentPutsTheStandInFirst) {
  std::map<std::string, std::string> environment = provider->BrowserEnvironment("deny");
  EXPECT_EQ(environment["PATH"].rfind(provider->BrowserPath() + ":", 0), 0u);
  EXPECT_EQ(access((provider->BrowserPath() + "/xdg-open").c_str(), X_OK), 0);
  EXPECT_EQ(environment["TINDRELL_AGENT_MODE"], "deny");
  EXPECT_EQ(environment["TINDRELL_AGENT_DIR"], provider->AgentDir());
  // count is used because operator[] would insert an empty entry and could not tell a missing
  // variable from an empty one.
  EXPECT_EQ(environment.count("SSL_CERT_FILE"), 0u) << "over http";
}

struct AgentCase {
  const char* name;
  OAuthGrantOptions options;
  const char* requests;  // what the loopback listener saw
  bool signedIn;
};

OAuthGrantOptions Agent(const char* mode, const char* redirectHost = "127.0.0.1", int delay = 0,
                        const char* password = "") {
  OAuthGrantOptions options;
  options.agentMode = mode;
  options.redirectHost = redirectHost;
  options.agentDelaySeconds = delay;
  options.password = password;
  return options;
}

const char kOneGood[] = R"([{"state_matches":true,"has_state":true,"has_code":true}])";

class OAuthChainAgent : public OAuthChain, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(OAuthChainAgent, ReachesTheLoopbackAsABrowserWould) {
  OAuthTokens tokens = provider->Grant(kScope, GetParam().options);
  // The key is joined to the opening bracket of the list, so "[]" matches only when the listener
  // got no request at all.
  EXPECT_NE(tokens.raw.find(std::string("\"requests\":") + GetParam().requests), std::string::npos) << tokens.raw;
  // The fixture exchanges only a code that came with the right state.
  EXPECT_EQ(!tokens.refreshToken.empty(), GetParam().signedIn) << tokens.raw;
}

// A request with a code is not enough: TamperState and DropState bring one and still end without
// tokens. Deny reaches the listener with an error, Nothing and WrongPassword never reach it, and
// Twice signs in although its redirect comes two times.
INSTANTIATE_TEST_SUITE_P(
    Modes, OAuthChainAgent,
    ::testing::Values(
        AgentCase{"Allow", Agent("allow"), kOneGood, true},
        AgentCase{"LocalhostRedirect", Agent("allow", "localhost"), kOneGood, true},
        AgentCase{"Delayed", Agent("allow", "127.0.0.1", 1), kOneGood, true},
        AgentCase{
            "Deny", Agent("deny"),
            R"([{"state_matches":true,"has_state":true,"error":"access_denied","error_description":"The user refused access.","has_code":false}])",
            false},
        AgentCase{"TamperState", Agent("tamper-state"), R"([{"state_matches":false,"has_state":true,"has_code":true}])",
                  false},
        AgentCase{"DropState", Agent("drop-state"), R"([{"state_matches":false,"has_state":false,"has_code":true}])",
                  false},
        AgentCase{
            "Twice", Agent("twice"),
            R"([{"state_matches":true,"has_state":true,"has_code":true},{"state_matches":true,"has_state":true,"has_code":true}])",
            true},
        AgentCase{"Nothing", Agent("nothing"), "[]", false},
        AgentCase{"WrongPassword", Agent("allow", "127.0.0.1", 0, "not-alice"), "[]", false}),
    test_support::CaseName());

// The options the refresh and device tests use: a short-lived access token is refused once expired; the
// device flow's interval is sent and its first polls answered slow_down.
class OAuthChainOptions : public ::testing::Test {
 protected:
  // Static because it is called while the provider member is being initialised, before the fixture
  // is complete.
  static OAuthProviderOptions Options() {
    OAuthProviderOptions options;
    options.accessTokenSeconds = 1;
    options.deviceIntervalSeconds = 1;
    options.deviceSlowDowns = 2;
    return options;
  }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(provider.Started(&why)) << why;
  }
  // One provider per test, unlike OAuthChain's shared one: its log starts empty, which the exact
  // count of slow_down answers relies on.
  OAuthProvider provider{Options()};
};

TEST_F(OAuthChainOptions, AnExpiredAccessTokenIsRefused) {
  Dovecot pop3({{"alice", "x", 1}}, "127.0.0.1", {}, DovecotProtocol::kPop3, provider.ForDovecot());
  std::string why;
  ASSERT_TRUE(pop3.Started(&why)) << why;
  OAuthTokens tokens = provider.Grant(kScope);
  // Without this, a provider that ignored the one-second option would make the wait below
  // meaningless.
  ASSERT_EQ(tokens.expiresIn, 1) << tokens.raw;
  // Past its expiry (whole seconds) for sure.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::string challenge;
  EXPECT_FALSE(Pop3SignIn(pop3.Port(), "XOAUTH2", Xoauth2("alice", tokens.accessToken), &challenge));
  EXPECT_NE(challenge.find("\"status\":\"401\""), std::string::npos) << challenge;
  // Shows that Dovecot asked the provider and was told the token is inactive. Introspection
  // answers 200 for a dead token too, so "active":false is the part that matters.
  EXPECT_NE(
      provider.RequestLog().find(R"("path":"/token/introspection","client_id":"dovecot","status":200,"active":false)"),
      std::string::npos)
      << provider.RequestLog();
  EXPECT_FALSE(provider.Refresh(tokens.refreshToken).accessToken.empty()) << "the grant outlives its access token";
}

TEST_F(OAuthChainOptions, TheDeviceFlowSendsItsIntervalAndSlowsDown) {
  OAuthTokens tokens = provider.DeviceGrant(kScope);
  ASSERT_FALSE(tokens.accessToken.empty()) << tokens.raw;
  EXPECT_NE(tokens.raw.find(R"("interval":1)"), std::string::npos) << tokens.raw;
  std::string log = provider.RequestLog();
  size_t slowDowns = 0;
  // Stepping at past the start of each match is what lets the search move on and end.
  for (size_t at = 0; (at = log.find(R"("status":400,"error":"slow_down")", at)) != std::string::npos; ++at)
    ++slowDowns;
  EXPECT_EQ(slowDowns, 2u) << log;
}

// Over https with the test CA: the fixture's client, the stand-in browser and Dovecot's introspection.
TEST(OAuthChainHttps, TheChainWorksOverTls) {
  OAuthProviderOptions options;
  options.https = true;
  OAuthProvider provider(options);
  std::string why;
  ASSERT_TRUE(provider.Started(&why)) << why;
  EXPECT_EQ(provider.Issuer().rfind("https://127.0.0.1:", 0), 0u);
  // Only the way to the provider is TLS; the sign-in below still uses a plain POP3 connection.
  // Declared after the provider, Dovecot is destroyed before the server it asks.
  Dovecot pop3({{"alice", "x", 1}}, "127.0.0.1", {}, DovecotProtocol::kPop3, provider.ForDovecot());
  ASSERT_TRUE(pop3.Started(&why)) << why;
  OAuthTokens tokens = provider.Grant(kScope);
  ASSERT_FALSE(tokens.accessToken.empty()) << tokens.raw;
  std::string challenge;
  EXPECT_TRUE(Pop3SignIn(pop3.Port(), "XOAUTH2", Xoauth2("alice", tokens.accessToken), &challenge))
      << challenge << pop3.Log();
}

}  // namespace
