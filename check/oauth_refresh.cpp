// RefreshBeforeCheck and its answer: the grant stored before its new access token is used.
#include "check/oauth_refresh.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_retry.h"
#include "config/activity_log.h"
#include "config/password_store.h"

const char kSignInExpiredText[] = "Error:  The sign-in has expired; sign in again in Settings.\n";

// Numbers the refreshes, so that a late answer of one that was forgotten is dropped.
static int refreshNumber;

bool NeedsAccessToken(const Session* s) {
  if (AccountOf(s).Auth != 1) return false;
  return !s->AccessToken[0] || s->AccessTokenExpires - static_cast<long long>(time(nullptr)) <= TOKEN_MARGIN_SECONDS;
}

void RefreshBeforeCheck(Session* s) {
  const AccountSettings& a = AccountOf(s);
  // A second check while the refresh runs waits for its answer: never a second request.
  if (s->Refreshing) {
    SessionLog(s, "Wait for the access token's refresh\n");
    return;
  }
  if (!a.OAuthRefreshToken[0]) {
    FailSession(s, kSignInExpiredText);
    return;
  }
  std::string body = TokenRequestBody(a, GRANT_REFRESH, a.OAuthRefreshToken, nullptr, nullptr);
  if (++refreshNumber <= 0) refreshNumber = 1;
  s->Refreshing = refreshNumber;
  SessionLog(s, "Refresh the access token\n");
  if (!StartTokenRequest(s->Account, refreshNumber, GRANT_REFRESH, a.OAuthTokenUrl, std::move(body),
                         a.OAuthRefreshToken)) {
    s->Refreshing = 0;
    FailSession(s, "Error:  The token address is not allowed: only https, or http to this computer.\n");
  }
}

void ForgetAccessToken(Session* s) {
  SecureZeroMemory(s->AccessToken, sizeof s->AccessToken);
  s->AccessTokenExpires = 0;
  s->Refreshing = 0;
}

void KeepAccessToken(Session* s, const Session* from) {
  memcpy(s->AccessToken, from->AccessToken, sizeof s->AccessToken);
  s->AccessTokenExpires = from->AccessTokenExpires;
  s->Refreshing = from->Refreshing;
}

// Whether the session's check has begun and waits for the token: nothing connects or resolves yet.
static bool CheckAwaitsToken(const Session* s) {
  return s->DeadlineTimer != 0 && s->Socket == INVALID_SOCKET && !s->Resolving && s->Step == 0;
}

// The account that still holds the grant the refresh sent (it may have moved in Settings), or -1.
static int AccountHolding(const TokenRequest* r) {
  if (r->Account >= 0 && r->Account < App.AccountCount &&
      strcmp(App.Accounts[r->Account].OAuthRefreshToken, r->Sent.c_str()) == 0)
    return r->Account;
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Accounts[i].Auth == 1 && strcmp(App.Accounts[i].OAuthRefreshToken, r->Sent.c_str()) == 0) return i;
  return -1;
}

// The rotated refresh token into the store, whole (the store replaces a value atomically), before anything
// uses the new access token; false when it cannot be sealed, and then it is kept in memory only.
static bool StoreRotatedToken(int account, const char* token) {
  AccountSettings& a = App.Accounts[account];
  std::string sealed = ProtectPassword(token);
  snprintf(a.OAuthRefreshToken, sizeof a.OAuthRefreshToken, "%s", token);
  if (sealed.empty()) return false;
  WriteAccountText(account, "OAuthRefreshToken", sealed.c_str());
  return true;
}

void OnRefreshAnswer(TokenRequest* r) {
  const TokenReply& reply = r->Reply;
  int account = AccountHolding(r);
  // A rotated token replaces the grant it came from wherever that account is now, also when the
  // session forgot this refresh: the old grant is spent at the server.
  bool stored = true;
  if (account >= 0 && reply.Outcome == TOKEN_GRANTED && reply.RefreshToken[0]) {
    stored = StoreRotatedToken(account, reply.RefreshToken);
    if (stored) LogPrintf("New refresh token stored\n");
  }
  if (account < 0 || App.Sessions[account].Refreshing != r->Serial) return;  // forgotten meanwhile
  Session* s = &App.Sessions[account];
  s->Refreshing = 0;
  bool waiting = CheckAwaitsToken(s);
  if (reply.Outcome == TOKEN_GRANTED && reply.AccessToken[0]) {
    if (!stored) {
      if (waiting) FailSession(s, "Error:  The new sign-in cannot be stored safely; sign in again in Settings.\n");
      return;
    }
    SessionLog(s, "Access token received\n");
    snprintf(s->AccessToken, sizeof s->AccessToken, "%s", reply.AccessToken);
    s->AccessTokenExpires = static_cast<long long>(time(nullptr)) + reply.ExpiresIn;
    if (waiting) ConnectSession(s);
    return;
  }
  ForgetAccessToken(s);
  if (reply.Outcome == TOKEN_INVALID_GRANT) {
    SessionLog(s, "The token endpoint refused the grant: invalid_grant\n");
    // The next check says so at once; the store keeps it until a new sign-in replaces it.
    SecureZeroMemory(App.Accounts[account].OAuthRefreshToken, sizeof App.Accounts[account].OAuthRefreshToken);
    if (waiting) FailSession(s, kSignInExpiredText);
    return;
  }
  if (!waiting) return;
  char text[256];
  TokenFailureText(&reply, text, sizeof text);
  if (reply.Outcome == TOKEN_UNREACHABLE) ScheduleRetry(s);
  FailSession(s, text);
}
