// The sign-in's pure parts: PKCE's known answer, form encoding, the token replies, the address rule
// and the redirect's query.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "check/oauth_pkce.h"
#include "check/oauth_signin.h"
#include "check/oauth_token.h"
#include "check/oauth_url.h"
#include "config/settings.h"
#include "support/case_name.h"

namespace {

TEST(Pkce, ChallengeOfTheKnownVerifier) {
  // The worked example of RFC 7636, appendix B.
  char challenge[PKCE_TEXT_LENGTH + 1];
  // The challenge is the SHA-256 hash of the verifier in base64url without padding: 32 bytes give
  // 43 characters, and the buffer needs one more for the terminator.
  ASSERT_TRUE(MakeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", challenge));
  EXPECT_STREQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifierFromTheKnownBytes) {
  const unsigned char bytes[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,  125, 216, 173, 187, 186,
                                 22,  212, 37,  77,  105, 214, 191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // The result is the verifier used in the test above, so the two tests together cover the way
  // from raw bytes to challenge. Ten groups of three bytes give 40 characters and the last two
  // bytes give 3 more, with no = sign to fill the group.
  EXPECT_EQ(Base64Url(bytes, sizeof bytes), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(Pkce, VerifiersAndStatesAreFreshEachTime) {
  // One set holds both kinds of text, 100 entries in the end, so a state equal to some verifier
  // would fail as well as a repeat within one kind.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char verifier[PKCE_TEXT_LENGTH + 1], state[PKCE_TEXT_LENGTH + 1];
    ASSERT_TRUE(MakeCodeVerifier(verifier));
    ASSERT_TRUE(MakeSignInState(state));
    for (const char* text : {verifier, state}) {
      ASSERT_EQ(strlen(text), static_cast<size_t>(PKCE_TEXT_LENGTH));
      // strspn counts the leading characters taken from the set, so it equals the length just when
      // nothing outside the URL-safe alphabet occurs. A +, / or = would need escaping in an
      // address.
      EXPECT_EQ(strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), strlen(text));
      EXPECT_TRUE(seen.insert(text).second);
    }
  }
}

// The body grows field by field, with the & put in front of the second one. A blank becomes %20
// rather than +, the two UTF-8 bytes of one letter are encoded separately, and the unreserved ~ .
// _ - stay as they are. An empty value still leaves its name and the equals sign.
TEST(TokenForm, EveryValuePercentEncoded) {
  std::string body;
  AppendFormField(&body, "a", "x y&z=1+2/\xC3\xA9~._-");
  AppendFormField(&body, "b", "");
  EXPECT_EQ(body, "a=x%20y%26z%3D1%2B2%2F%C3%A9~._-&b=");
}

struct BodyCase {
  const char* name;
  TokenGrant grant;
  // What the grant trades in: the code, the refresh token or the device code. Starting a device
  // sign-in has nothing to trade yet, so that row passes nullptr.
  const char* secret;
  bool clientSecret;
  std::string body;
};

class TokenBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TokenBodies, NamesWhatTheGrantNeeds) {
  const BodyCase& c = GetParam();
  AccountSettings a;
  // Defaults come first because the account is a plain local variable; the fields the test leaves
  // alone would otherwise hold indeterminate values.
  SetDefaultAccount(&a);
  strcpy(a.OAuthClientId, "client 1");
  strcpy(a.OAuthScope, "https://mail.example/ offline_access");
  if (c.clientSecret) strcpy(a.OAuthClientSecret, "s&cret");
  // The verifier and the redirect address are passed for each grant, so the rows also prove that
  // they appear in the code exchange alone and stay out of the other bodies.
  EXPECT_EQ(TokenRequestBody(a, c.grant, c.secret, "verifier-1", "http://127.0.0.1:5000/"), c.body);
}

// The order of the fields is part of the comparison. Starting a device sign-in sends the scope and
// no grant_type, while the poll sends no scope. The values contain characters such as /, +, & and
// blanks on purpose, so that one written without encoding would change the body: s&cret has to
// arrive as s%26cret.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenBodies,
    ::testing::Values(
        BodyCase{"CodeExchange", GRANT_CODE, "c/1", false,
                 "grant_type=authorization_code&code=c%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F"
                 "&code_verifier=verifier-1&client_id=client%201"},
        BodyCase{"RefreshWithClientSecret", GRANT_REFRESH, "r+1", true,
                 "grant_type=refresh_token&refresh_token=r%2B1&client_id=client%201&client_secret=s%26cret"},
        BodyCase{"DeviceAuthorization", GRANT_DEVICE_START, nullptr, false,
                 "scope=https%3A%2F%2Fmail.example%2F%20offline_access&client_id=client%201"},
        BodyCase{"DevicePoll", GRANT_DEVICE_POLL, "d-1", false,
                 "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=d-1"
                 "&client_id=client%201"}),
    test_support::CaseName());

struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  TokenOutcome outcome;
  std::string access;
  // Compared for granted replies alone; the 0 in the other rows is a filler.
  long long expiresIn;
  std::string refresh;
};

class TokenReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TokenReplies, ReadsWhatTheServerMeant) {
  const ReplyCase& c = GetParam();
  TokenReply reply;
  ReadTokenReply(c.body.data(), c.body.size(), c.status, &reply);
  EXPECT_EQ(reply.Outcome, c.outcome);
  // Checked for failures too: a reply that is not granted must leave no access token behind, even
  // when its body carries one.
  EXPECT_EQ(reply.AccessToken, c.access);
  if (c.outcome == TOKEN_GRANTED) {
    EXPECT_EQ(reply.ExpiresIn, c.expiresIn);
  }
  EXPECT_EQ(reply.RefreshToken, c.refresh);
}

// A missing lifetime counts as 3600 seconds, and one written as a string of digits is accepted. In
// a 400 reply the error decides even if an access token stands beside it. A 500 is a bad reply
// although its JSON names an error, while an unlisted error such as invalid_client with 401 is a
// refusal. An error text holding a control character makes the reply bad instead of refused.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenReplies,
    ::testing::Values(
        ReplyCase{"Granted", 200, "{\"access_token\":\"at\",\"token_type\":\"Bearer\",\"expires_in\":3599}",
                  TOKEN_GRANTED, "at", 3599, ""},
        ReplyCase{"GrantedAndRotated", 200, "{\"access_token\":\"at\",\"expires_in\":60,\"refresh_token\":\"rt2\"}",
                  TOKEN_GRANTED, "at", 60, "rt2"},
        ReplyCase{"LifetimeAsDigits", 200, "{\"access_token\":\"at\",\"expires_in\":\"3600\"}", TOKEN_GRANTED,
                  "at", 3600, ""},
        ReplyCase{"NoLifetime", 200, "{\"access_token\":\"at\"}", TOKEN_GRANTED, "at", 3600, ""},
        ReplyCase{"EmptyAccessToken", 200, "{\"access_token\":\"\"}", TOKEN_BAD_REPLY, "", 0, ""},
        ReplyCase{"NoAccessToken", 200, "{\"token_type\":\"Bearer\"}", TOKEN_BAD_REPLY, "", 0, ""},
        ReplyCase{"NotJson", 200, "<html>sign in</html>", TOKEN_BAD_REPLY, "", 0, ""},
        ReplyCase{"RepeatedAccessToken", 200, "{\"access_token\":\"a\",\"access_token\":\"b\"}", TOKEN_BAD_REPLY,
                  "", 0, ""},
        ReplyCase{"InvalidGrant", 400, "{\"error\":\"invalid_grant\",\"error_description\":\"revoked\"}",
                  TOKEN_INVALID_GRANT, "", 0, ""},
        ReplyCase{"Pending", 400, "{\"error\":\"authorization_pending\"}", TOKEN_PENDING, "", 0, ""},
        ReplyCase{"SlowDown", 400, "{\"error\":\"slow_down\"}", TOKEN_SLOW_DOWN, "", 0, ""},
        ReplyCase{"Expired", 400, "{\"error\":\"expired_token\"}", TOKEN_EXPIRED, "", 0, ""},
        ReplyCase{"Denied", 400, "{\"error\":\"access_denied\"}", TOKEN_DENIED, "", 0, ""},
        ReplyCase{"ClientRefused", 401, "{\"error\":\"invalid_client\"}", TOKEN_REFUSED, "", 0, ""},
        ReplyCase{"ErrorWithATokenIsStillAnError", 400, "{\"error\":\"invalid_grant\",\"access_token\":\"x\"}",
                  TOKEN_INVALID_GRANT, "", 0, ""},
        ReplyCase{"ServerError", 500, "{\"error\":\"server_error\"}", TOKEN_BAD_REPLY, "", 0, ""},
        ReplyCase{"ErrorWithControls", 400, "{\"error\":\"bad\\u001b[31m\"}", TOKEN_BAD_REPLY, "", 0, ""}),
    test_support::CaseName());

// The first reply of a device sign-in has no access_token and still counts as granted, because it
// carries a device code; the NoAccessToken row above, with neither, is a bad reply. The
// parameterised tests run under the name Table/TokenReplies, so this plain test does not clash
// with them.
TEST(TokenReplies, DeviceAuthorization) {
  const std::string body =
      "{\"device_code\":\"dc\",\"user_code\":\"ABCD-1234\",\"verification_uri\":\"https://example.com/device\","
      "\"expires_in\":900,\"interval\":7}";
  TokenReply reply;
  ReadTokenReply(body.data(), body.size(), 200, &reply);
  EXPECT_EQ(reply.Outcome, TOKEN_GRANTED);
  EXPECT_STREQ(reply.DeviceCode, "dc");
  EXPECT_STREQ(reply.UserCode, "ABCD-1234");
  EXPECT_STREQ(reply.VerificationUri, "https://example.com/device");
  EXPECT_EQ(reply.ExpiresIn, 900);
  // RFC 8628 assumes 5 seconds when the interval is missing, so 7 shows that the value came from
  // the reply.
  EXPECT_EQ(reply.Interval, 7);
}

struct UrlCase {
  const char* name;
  const char* url;
  bool allowed;
  // This and the fields below describe the parsed parts of an allowed address; refused rows fill
  // them with blanks and zeros.
  int secure;
  const char* host;
  int port;
  const char* path;
};

class OAuthUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OAuthUrls, HttpsOrLoopbackOnly) {
  const UrlCase& c = GetParam();
  OAuthUrl url;
  ASSERT_EQ(ParseOAuthUrl(c.url, &url), c.allowed);
  // A refused address ends the test here, so nothing is laid down about what the parser leaves in
  // the struct.
  if (!c.allowed) return;
  EXPECT_EQ(url.Secure, c.secure);
  EXPECT_STREQ(url.Host, c.host);
  EXPECT_EQ(url.Port, c.port);
  EXPECT_STREQ(url.Path, c.path);
}

// The scheme is matched without regard to case, the host keeps its spelling, and the brackets of
// an IPv6 address are removed. Without a port, https gives 443 and http gives 80; ports run from 1
// to 65535. A missing path becomes /, also in front of a query, so ?x turns into /?x. For plain
// http the whole host must be loopback: 127.0.0.1.example.com merely begins like it and is
// refused, as is an address with user info in front of the host.
INSTANTIATE_TEST_SUITE_P(
    Table, OAuthUrls,
    ::testing::Values(
        UrlCase{"Https", "https://login.example.com/oauth2/v2.0/token", true, 1, "login.example.com", 443,
                "/oauth2/v2.0/token"},
        UrlCase{"HttpsWithPortAndQuery", "HTTPS://a.example:8443/t?x=1", true, 1, "a.example", 8443, "/t?x=1"},
        UrlCase{"HttpsWithoutPath", "https://a.example", true, 1, "a.example", 443, "/"},
        UrlCase{"QueryWithoutPath", "https://a.example?x", true, 1, "a.example", 443, "/?x"},
        UrlCase{"HttpToLoopback", "http://127.0.0.1:3000/token", true, 0, "127.0.0.1", 3000, "/token"},
        UrlCase{"HttpToOtherLoopback", "http://127.5.6.7/token", true, 0, "127.5.6.7", 80, "/token"},
        UrlCase{"HttpToLocalhost", "http://LocalHost:8080/", true, 0, "LocalHost", 8080, "/"},
        UrlCase{"HttpToIpv6Loopback", "http://[::1]:9000/t", true, 0, "::1", 9000, "/t"},
        UrlCase{"HttpToAServer", "http://login.example.com/token", false, 0, "", 0, ""},
        UrlCase{"HttpToANameStartingLikeLoopback", "http://127.0.0.1.example.com/", false, 0, "", 0, ""},
        UrlCase{"HttpToLocalhostLookalike", "http://localhost.example.com/", false, 0, "", 0, ""},
        UrlCase{"HttpToPrivateAddress", "http://192.168.1.1/", false, 0, "", 0, ""},
        UrlCase{"OtherScheme", "ftp://a.example/", false, 0, "", 0, ""},
        UrlCase{"NoScheme", "a.example/token", false, 0, "", 0, ""},
        UrlCase{"UserInfo", "https://user@a.example/", false, 0, "", 0, ""},
        UrlCase{"UserInfoHidingTheHost", "http://127.0.0.1@evil.example/", false, 0, "", 0, ""},
        UrlCase{"Fragment", "https://a.example/t#x", false, 0, "", 0, ""},
        UrlCase{"Blank", "https://a.example/t x", false, 0, "", 0, ""},
        UrlCase{"Backslash", "https://a.example\\@b/", false, 0, "", 0, ""},
        UrlCase{"PortZero", "https://a.example:0/", false, 0, "", 0, ""},
        UrlCase{"PortTooLarge", "https://a.example:65536/", false, 0, "", 0, ""},
        UrlCase{"EmptyPort", "https://a.example:/", false, 0, "", 0, ""},
        UrlCase{"EmptyHost", "https:///token", false, 0, "", 0, ""},
        UrlCase{"Empty", "", false, 0, "", 0, ""}),
    test_support::CaseName());

struct RedirectCase {
  const char* name;
  // The first line of the browser's request as it comes in, with method and HTTP version; the
  // query ends at the blank before the version.
  const char* line;
  const char* parameter;
  bool found;
  const char* value;
};

class RedirectQueries : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectQueries, DecodesOneParameter) {
  const RedirectCase& c = GetParam();
  // Has room for 31 characters and the terminator, so the 40 digits of the TooLong row must be
  // refused, not cut. The starting x makes the EmptyValue row fail if the function reports success
  // without writing an empty string.
  char value[32] = "x";
  ASSERT_EQ(RedirectParameter(c.line, c.parameter, value, sizeof value), c.found);
  if (c.found) {
    EXPECT_STREQ(value, c.value);
  }
}

// In Escapes, %2F and the lower-case %3d are both decoded and + becomes a blank, which gives "a/b
// c=". A name followed by = and nothing is found with an empty value, while a name without = is
// not found. The name must match in full, so xstate does not answer for state. An encoded NUL is
// refused because the C string would end there and pass for the shorter value.
INSTANTIATE_TEST_SUITE_P(
    Table, RedirectQueries,
    ::testing::Values(
        RedirectCase{"Code", "GET /?code=abc&state=s1 HTTP/1.1", "code", true, "abc"},
        RedirectCase{"StateLast", "GET /?code=abc&state=s1 HTTP/1.1", "state", true, "s1"},
        RedirectCase{"Escapes", "GET /?code=a%2Fb+c%3d HTTP/1.1", "code", true, "a/b c="},
        RedirectCase{"EmptyValue", "GET /?state=&code=1 HTTP/1.1", "state", true, ""},
        RedirectCase{"PrefixIsNotTheName", "GET /?xstate=1 HTTP/1.1", "state", false, ""},
        RedirectCase{"NameWithoutValue", "GET /?state HTTP/1.1", "state", false, ""},
        RedirectCase{"Missing", "GET /?code=1 HTTP/1.1", "state", false, ""},
        RedirectCase{"NoQuery", "GET / HTTP/1.1", "code", false, ""},
        RedirectCase{"BrokenEscape", "GET /?code=a%2 HTTP/1.1", "code", false, ""},
        RedirectCase{"EncodedNul", "GET /?code=a%00b HTTP/1.1", "code", false, ""},
        RedirectCase{"TooLong", "GET /?code=0123456789012345678901234567890123456789 HTTP/1.1", "code", false, ""},
        RedirectCase{"Error", "GET /?error=access_denied&state=s1 HTTP/1.1", "error", true, "access_denied"}),
    test_support::CaseName());

}  // namespace
