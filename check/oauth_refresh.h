// The access token before a check: refreshed when missing or about to expire, one request per account.
#pragma once
#include "check/oauth_token.h"
#include "check/session.h"

// A token that expires within this many seconds is refreshed before the check uses it.
#define TOKEN_MARGIN_SECONDS 60

extern const char kSignInExpiredText[];

// Whether the session's account signs in with OAuth 2.0 and has no access token good for the check.
bool NeedsAccessToken(const Session* s);
// Starts the refresh of the session's access token, or waits for the one under way; the check goes on
// with ConnectSession once it answered, or fails.
void RefreshBeforeCheck(Session* s);
// WM_TOKEN of a refresh: a rotated refresh token stored first, then the access token kept and the waiting
// check connected; or the check failed.
void OnRefreshAnswer(TokenRequest* r);
// Forgets the account's access token and any refresh under way (its grant changed).
void ForgetAccessToken(Session* s);
// The access token and any refresh under way of from go on in s (its account kept its grant).
void KeepAccessToken(Session* s, const Session* from);
