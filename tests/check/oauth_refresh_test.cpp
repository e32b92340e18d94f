// The refresh before a check, against a scripted token endpoint: one request per account, the rotated
// grant stored before the connection, and every failure reported before anything reaches the mail server.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "check/check.h"
#include "check/check_fixture.h"
#include "check/oauth_refresh.h"
#include "config/password_store.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "support/token_server.h"
#include "testing.h"

using namespace test_support;

namespace {

class OAuthRefresh : public CheckTest {
 protected:
  void SetUp() override {
    PointAt("127.0.0.1", mail.Port());
    AccountSettings& a = App.Accounts[0];
    a.Auth = 1;
    a.Password[0] = '\0';
    snprintf(a.OAuthClientId, sizeof a.OAuthClientId, "tindrell-test");
    // The scripted endpoint stands in for the sign-in server; plain http works here because the
    // address is on this computer.
    snprintf(a.OAuthTokenUrl, sizeof a.OAuthTokenUrl, "%s", tokens.Url().c_str());
    // The grant goes into the account in memory and not into the store, so a later store.Has tells
    // whether the check itself wrote one.
    snprintf(a.OAuthRefreshToken, sizeof a.OAuthRefreshToken, "grant-1");
  }
  // The refresh token the store holds, unsealed.
  std::string StoredGrant() {
    char grant[4096];
    // A sealed text that cannot be opened gives this marker, so the comparison fails with a
    // readable reason rather than with whatever the buffer held.
    if (!UnprotectPassword(store.Get("OAuthRefreshToken").c_str(), grant, sizeof grant)) return "(unreadable)";
    return grant;
  }
  bool Failed() { return App.Sessions[0].Result == RESULT_ERROR; }

  // Both servers are members so that they are listening before SetUp runs and asks for their
  // addresses.
  Pop3Server mail{GoodScript(2)};
  TokenServer tokens;
};

TEST_F(OAuthRefresh, RotatedGrantStoredBeforeTheConnection) {
  tokens.Answer({{200, GrantBody("access-1", 3600, "grant-2")}});
  StartCheck();
  // The connection to the mail server is the sign that the refresh is over, since the check
  // connects after it has a token.
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() > 0; }));
  // Comparing the whole list proves two things at once: a single request was made, and it carried
  // the old grant and no client secret.
  EXPECT_EQ(tokens.Bodies(), std::vector<std::string>{
                                 "grant_type=refresh_token&refresh_token=grant-1&client_id=tindrell-test"});
  EXPECT_EQ(StoredGrant(), "grant-2");
  EXPECT_STREQ(App.Sessions[0].AccessToken, "access-1");
  // The session keeps the moment of expiry, not the lifetime. The clock is read again here, some
  // time after the reply came, hence the 5 seconds of tolerance.
  EXPECT_NEAR(static_cast<double>(App.Sessions[0].AccessTokenExpires), static_cast<double>(time(nullptr) + 3600), 5);
  // The store is read after the connection was made, so its content alone does not prove the
  // order; the sequence of log lines does.
  EXPECT_TRUE(LoggedInOrder(Log(), {"Refresh the access token", "New refresh token stored", "Access token received",
                                    "connect"}));
  // Nothing of the grant or the token reaches the log or a box.
  for (const char* secret : {"grant-1", "grant-2", "access-1"}) EXPECT_EQ(Log().find(secret), std::string::npos);
}

TEST_F(OAuthRefresh, GrantNotRotatedStaysAsItWas) {
  tokens.Answer({{200, GrantBody("access-1", 3600, "")}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() > 0; }));
  // Without a new grant nothing is written to the store, and the account goes on with the one it
  // had.
  EXPECT_FALSE(store.Has("OAuthRefreshToken"));
  EXPECT_STREQ(App.Accounts[0].OAuthRefreshToken, "grant-1");
}

// An access token with 3600 seconds left serves both checks: two connections to the mail server,
// one request to the token endpoint.
TEST_F(OAuthRefresh, GoodTokenServesTheNextCheckWithoutARequest) {
  tokens.Answer({{200, GrantBody("access-1", 3600, "grant-2")}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 1; }));
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 2; }));
  EXPECT_EQ(tokens.Bodies().size(), 1u);
}

TEST_F(OAuthRefresh, TokenAboutToExpireIsRefreshedFirst) {
  // The first token's lifetime equals the margin, so the check that received it still uses it, but
  // the next one finds it too close to its end and refreshes first.
  tokens.Answer({{200, GrantBody("access-1", TOKEN_MARGIN_SECONDS, "grant-2")},
                 {200, GrantBody("access-2", 3600, "grant-3")}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 1; }));
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 2; }));
  ASSERT_EQ(tokens.Bodies().size(), 2u);
  // The second request must carry the grant from the first reply, since a server that rotates
  // grants may no longer accept the old one.
  EXPECT_NE(tokens.Bodies()[1].find("refresh_token=grant-2"), std::string::npos);
  EXPECT_EQ(StoredGrant(), "grant-3");
  EXPECT_STREQ(App.Sessions[0].AccessToken, "access-2");
}

TEST_F(OAuthRefresh, SecondCheckWaitsForTheRefreshUnderWay) {
  // Holding the answer keeps the first refresh open, so the next two starts fall in the middle of
  // it.
  tokens.Hold();
  tokens.Answer({{200, GrantBody("access-1", 3600, "grant-2")}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return tokens.Bodies().size() == 1; }));
  StartCheck();
  StartCheck();
  // This wait is meant to run out: that no second request comes can be seen only by watching for a
  // while. After the release, three starts have led to one request.
  EXPECT_FALSE(WaitFor([&] { return tokens.Bodies().size() > 1; }, 300));
  tokens.Release();
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 1; }));
  EXPECT_EQ(tokens.Bodies().size(), 1u);
  EXPECT_EQ(StoredGrant(), "grant-2");
}

struct FailureCase {
  const char* name;
  int status;
  std::string body;
  std::string text;
};

// OAuthRefresh takes no parameter, so the parameter interface is added beside it; this gives the
// failure rows the same two servers and account as the other tests.
class OAuthRefreshFailures : public OAuthRefresh, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OAuthRefreshFailures, FailTheCheckBeforeTheMailServer) {
  const FailureCase& c = GetParam();
  tokens.Answer({{c.status, c.body}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return Failed(); }));
  EXPECT_EQ(mail.Connections(), 0);
  // Checked with ASSERT because the next line reads the first box, which must exist.
  ASSERT_EQ(check.boxes.size(), 1u);
  EXPECT_EQ(check.boxes[0], c.text);
  // After a failed refresh the session holds no access token, and the store has received no grant.
  EXPECT_EQ(App.Sessions[0].AccessToken[0], '\0');
  EXPECT_FALSE(store.Has("OAuthRefreshToken"));
}

// The text depends on the kind of failure: a revoked grant asks for a new sign-in, a refusal shows
// the server's error code, and an answer that cannot be read shows the HTTP status, since there is
// no code to quote. The empty body with 503 is treated like the HTML page with 200.
INSTANTIATE_TEST_SUITE_P(
    Table, OAuthRefreshFailures,
    ::testing::Values(
        FailureCase{"RevokedGrant", 400, "{\"error\":\"invalid_grant\"}",
                    "Error:  The sign-in has expired; sign in again in Settings.\n"},
        FailureCase{"ClientRefused", 401, "{\"error\":\"invalid_client\"}",
                    "Error:  The sign-in server refused: invalid_client\n"},
        FailureCase{"NotJson", 200, "<html></html>",
                    "Error:  The sign-in server's answer cannot be read.\nHTTP status: 200\n"},
        FailureCase{"ServerError", 503, "", "Error:  The sign-in server's answer cannot be read.\nHTTP status: 503\n"}),
    test_support::CaseName());

TEST_F(OAuthRefresh, NoGrantStoredSaysTheSignInExpiredWithoutARequest) {
  App.Accounts[0].OAuthRefreshToken[0] = '\0';
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return Failed(); }));
  // Comparing the whole list means one box and no more. With no grant to send, the check ends
  // before either server hears from it.
  EXPECT_EQ(check.boxes, std::vector<std::string>{kSignInExpiredText});
  EXPECT_TRUE(tokens.Bodies().empty());
  EXPECT_EQ(mail.Connections(), 0);
}

TEST_F(OAuthRefresh, RevokedGrantIsNotAskedAgainThisRun) {
  tokens.Answer({{400, "{\"error\":\"invalid_grant\"}"}});
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return Failed(); }));
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return Failed() && SessionEnded(); }));
  // The second check fails as well, but from what the first one learned: the refused grant is not
  // sent again, so the count stays at one.
  EXPECT_EQ(tokens.Bodies().size(), 1u);
}

TEST_F(OAuthRefresh, TokenEndpointUnreachable) {
  // Kept as a local so that the port goes on refusing connections until the test is over.
  RefusingPort refusing;
  snprintf(App.Accounts[0].OAuthTokenUrl, sizeof App.Accounts[0].OAuthTokenUrl, "http://127.0.0.1:%d/token",
           refusing.Port());
  StartCheck();
  // Waits longer than the other tests, because a connection attempt can take a while to be given
  // up.
  ASSERT_TRUE(WaitFor([&] { return Failed(); }, 20000));
  ASSERT_EQ(check.boxes.size(), 1u);
  // Compares just the beginning, as the error number behind it depends on how the connection
  // failed.
  EXPECT_EQ(check.boxes[0].rfind("Error:  The sign-in server cannot be reached.\nWinHTTP Error: ", 0), 0u)
      << check.boxes[0];
  EXPECT_EQ(mail.Connections(), 0);
}

TEST_F(OAuthRefresh, TokenAddressInTheClearIsNeverAsked) {
  // Plain http to a host that is not loopback, the same case that the address parser refuses, so
  // the check stops with a box before a request is made.
  snprintf(App.Accounts[0].OAuthTokenUrl, sizeof App.Accounts[0].OAuthTokenUrl, "http://login.example.com/token");
  StartCheck();
  ASSERT_TRUE(WaitFor([&] { return Failed(); }));
  EXPECT_EQ(check.boxes,
            std::vector<std::string>{
                "Error:  The token address is not allowed: only https, or http to this computer.\n"});
}

TEST_F(OAuthRefresh, PasswordAccountNeverAsksForAToken) {
  // The token address, client id and grant from SetUp stay in place, so the Auth value alone
  // decides that no token is requested.
  App.Accounts[0].Auth = 0;
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "secret");
  StartCheck();
  // Waits for the end of the session and not just the connection, so a token request made during
  // the check would be counted too.
  ASSERT_TRUE(WaitFor([&] { return mail.Connections() == 1 && SessionEnded(); }));
  EXPECT_TRUE(tokens.Bodies().empty());
}

}  // namespace
