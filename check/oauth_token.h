// The requests to the token endpoint (code exchange, refresh, device flow) and what they answered.
// Each runs on a thread of its own over WinHTTP; its answer comes back to the main window as WM_TOKEN.
#pragma once
#include <cstddef>
#include <string>

#include "config/settings.h"
#include "win32.h"

enum TokenGrant {
  GRANT_CODE,          // the authorization code (with the PKCE verifier) for tokens
  GRANT_REFRESH,       // the refresh token for a new access token
  GRANT_DEVICE_START,  // the device authorization: a user code and where to enter it
  GRANT_DEVICE_POLL    // the device code for tokens, once the user has entered the code
};

enum TokenOutcome {
  TOKEN_GRANTED,       // tokens (or the device authorization's codes) came
  TOKEN_PENDING,       // authorization_pending: the user has not finished yet
  TOKEN_SLOW_DOWN,     // slow_down: poll 5 s less often
  TOKEN_EXPIRED,       // expired_token: the device code is no longer good
  TOKEN_DENIED,        // access_denied: the user said no
  TOKEN_INVALID_GRANT, // invalid_grant: the refresh token or code is no longer good
  TOKEN_REFUSED,       // another error code (in Error)
  TOKEN_BAD_REPLY,     // an answer that is not a token reply (Status says which)
  TOKEN_UNREACHABLE    // no answer: WinHTTP's error in Failure
};

// The parts of a token endpoint's answer that the program uses.
struct TokenReply {
  enum TokenOutcome Outcome;
  int Status;                 // the HTTP status, 0 without an answer
  DWORD Failure;              // WinHTTP's error without an answer
  char Error[64];             // the error code, printable only
  char AccessToken[4096];
  long long ExpiresIn;        // seconds
  char RefreshToken[4096];    // empty when the answer brought none (not rotated)
  char DeviceCode[1024];
  char UserCode[64];
  char VerificationUri[512];
  long long Interval;         // the device flow's polling period, seconds
};

// One request: what its thread needs, copied, and its answer; owned by the thread until it posts it.
struct TokenRequest {
  HWND Window;
  int Account;
  int Serial;                 // the caller's number for this request; a late answer names an older one
  enum TokenGrant Grant;
  char Url[512];
  std::string Body;           // form-encoded; holds secrets: wiped when the request is freed
  std::string Sent;           // a refresh's refresh token, to find its account again; wiped too
  TokenReply Reply;
};

// value percent-encoded as a form field: everything but letters, digits and "-._~".
void AppendFormField(std::string* body, const char* name, const char* value);
// The form body of a grant: secret is the code, the refresh token or the device code; verifier and
// redirect only for GRANT_CODE.
std::string TokenRequestBody(const AccountSettings& a, enum TokenGrant grant, const char* secret,
                             const char* verifier, const char* redirect);
// Reads an answer's body and status into reply (cleared first).
void ReadTokenReply(const char* body, size_t length, int status, TokenReply* reply);

// A new request of grant for account with body to url (refused by the address rule: false, nothing
// sent); sent is the refresh token a refresh sends, else empty. On true, WM_TOKEN brings it back to
// OnToken, which frees it.
bool StartTokenRequest(int account, int serial, enum TokenGrant grant, const char* url, std::string body,
                       const char* sent);
void FreeTokenRequest(TokenRequest* request);
// Handler of WM_TOKEN: hands the answer to the refresh or the sign-in that asked.
bool OnToken(LPARAM request);
// A short text for a failed request, for the user: never a token, only the error code.
void TokenFailureText(const TokenReply* reply, char* text, size_t capacity);
