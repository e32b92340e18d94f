// The token endpoint's requests: form bodies, the WinHTTP exchange on a thread, and the reply's reading.
#include "check/oauth_token.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/app_state.h"
#include "check/json_reader.h"
#include "check/oauth_refresh.h"
#include "check/oauth_signin.h"
#include "check/oauth_url.h"

// Each phase bounded so that a refresh ends well within a check's deadline.
#define TOKEN_RESOLVE_MS 10000
#define TOKEN_CONNECT_MS 10000
#define TOKEN_SEND_MS 10000
#define TOKEN_RECEIVE_MS 15000
// A token reply is a few kilobytes; more is not one.
#define TOKEN_REPLY_LIMIT (64 * 1024)
// When the reply does not say how long its token lasts.
#define DEFAULT_TOKEN_LIFETIME 3600
#define DEFAULT_POLL_INTERVAL 5

// Example: "scope" with the value "a b/c" appends "scope=a%20b%2Fc". StartBrowser builds the
// authorization URL's query with it too, and a space as %20 reads the same in both places.
void AppendFormField(std::string* body, const char* name, const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!body->empty()) body->push_back('&');
  body->append(name);
  body->push_back('=');
  // Read as unsigned, so a UTF-8 byte above 0x7F gives two valid indexes into kHex: 0xC3 becomes
  // %C3.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || strchr("-._~", *p)) {
      body->push_back(static_cast<char>(*p));
    } else {
      body->push_back('%');
      body->push_back(kHex[*p >> 4]);
      body->push_back(kHex[*p & 15]);
    }
  }
}

// What secret holds depends on the grant: the code, the refresh token or the device code.
// Arguments a grant does not use may be null; the ones it uses may not, since AppendFormField
// reads them.
std::string TokenRequestBody(const AccountSettings& a, enum TokenGrant grant, const char* secret,
                             const char* verifier, const char* redirect) {
  std::string body;
  switch (grant) {
    case GRANT_CODE:
      AppendFormField(&body, "grant_type", "authorization_code");
      AppendFormField(&body, "code", secret);
      AppendFormField(&body, "redirect_uri", redirect);
      AppendFormField(&body, "code_verifier", verifier);
      break;
    case GRANT_REFRESH:
      AppendFormField(&body, "grant_type", "refresh_token");
      AppendFormField(&body, "refresh_token", secret);
      break;
    case GRANT_DEVICE_START:
      AppendFormField(&body, "scope", a.OAuthScope);
      break;
    case GRANT_DEVICE_POLL:
      AppendFormField(&body, "grant_type", "urn:ietf:params:oauth:grant-type:device_code");
      AppendFormField(&body, "device_code", secret);
      break;
  }
  AppendFormField(&body, "client_id", a.OAuthClientId);
  if (a.OAuthClientSecret[0]) AppendFormField(&body, "client_secret", a.OAuthClientSecret);
  return body;
}

static enum TokenOutcome OutcomeOfError(const char* error) {
  static const struct {
    const char* code;
    enum TokenOutcome outcome;
  } kErrors[] = {{"authorization_pending", TOKEN_PENDING}, {"slow_down", TOKEN_SLOW_DOWN},
                 {"expired_token", TOKEN_EXPIRED},         {"access_denied", TOKEN_DENIED},
                 {"invalid_grant", TOKEN_INVALID_GRANT}};
  for (const auto& e : kErrors)
    if (strcmp(error, e.code) == 0) return e.outcome;
  // An error not listed ends as a refusal; in the device flow just pending and slow down keep the
  // polls going.
  return TOKEN_REFUSED;
}

// A number member, or one sent as a string of digits (as some servers do).
static bool ReadSeconds(const JsonObject* object, const char* name, long long* out) {
  if (JsonIntegerMember(object, name, out)) return *out >= 0;
  char text[24];
  if (!JsonStringMember(object, name, text, sizeof text) || !text[0]) return false;
  long long value = 0;
  for (const char* p = text; *p; ++p) {
    // The limit is tested before the multiplication, so the largest value passed is 1000000009 and
    // nothing overflows.
    if (*p < '0' || *p > '9' || value > 100000000) return false;
    value = value * 10 + (*p - '0');
  }
  *out = value;
  return true;
}

static void ReadGranted(const JsonObject* object, TokenReply* reply) {
  // Early returns below leave this in place; TOKEN_GRANTED is set after the needed members were
  // read.
  reply->Outcome = TOKEN_BAD_REPLY;
  // The member device_code tells the two kinds of reply apart, so the request's grant is not
  // needed here.
  if (!JsonStringMember(object, "device_code", reply->DeviceCode, sizeof reply->DeviceCode)) {
    if (!JsonStringMember(object, "access_token", reply->AccessToken, sizeof reply->AccessToken) ||
        !reply->AccessToken[0])
      return;
    if (!ReadSeconds(object, "expires_in", &reply->ExpiresIn)) reply->ExpiresIn = DEFAULT_TOKEN_LIFETIME;
    // Not an error: OnRefreshAnswer then keeps the grant it has, while FinishWithReply ends a
    // sign-in without one as failed.
    if (!JsonStringMember(object, "refresh_token", reply->RefreshToken, sizeof reply->RefreshToken))
      reply->RefreshToken[0] = '\0';
    reply->Outcome = TOKEN_GRANTED;
    return;
  }
  // A device authorization; some servers still call the address verification_url.
  if (!JsonStringMember(object, "user_code", reply->UserCode, sizeof reply->UserCode) ||
      (!JsonStringMember(object, "verification_uri", reply->VerificationUri, sizeof reply->VerificationUri) &&
       !JsonStringMember(object, "verification_url", reply->VerificationUri, sizeof reply->VerificationUri)) ||
      !ReadSeconds(object, "expires_in", &reply->ExpiresIn))
    return;
  // An interval of 0 or a missing one becomes 5 seconds, so the poll timer never gets a zero wait.
  if (!ReadSeconds(object, "interval", &reply->Interval) || reply->Interval < 1) reply->Interval = DEFAULT_POLL_INTERVAL;
  reply->Outcome = TOKEN_GRANTED;
}

void ReadTokenReply(const char* body, size_t length, int status, TokenReply* reply) {
  // Members the reply lacks read as empty strings or 0. TokenReply must stay plain data, since it
  // is cleared byte by byte here and in FreeTokenRequest.
  memset(reply, 0, sizeof *reply);
  reply->Status = status;
  reply->Outcome = TOKEN_BAD_REPLY;
  JsonObject object;
  if (!ReadJsonObject(body, length, &object)) return;
  if (status == 200) {
    ReadGranted(&object, reply);
    return;
  }
  char error[sizeof reply->Error];
  if ((status != 400 && status != 401) || !JsonStringMember(&object, "error", error, sizeof error)) return;
  // Error codes are plain ASCII words; anything else is not shown.
  for (const char* p = error; *p; ++p)
    if (*p < 0x20 || *p > 0x7E || *p == '"' || *p == '\\') return;
  // Copied after the check, so a refused text leaves Error empty and the outcome at
  // TOKEN_BAD_REPLY.
  snprintf(reply->Error, sizeof reply->Error, "%s", error);
  reply->Outcome = OutcomeOfError(error);
}

static std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  // For "ab" n is 3 with the terminator, and the resize below trims wide to 2; a failed conversion
  // gives an empty string.
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// The POST and its answer; false with reply->Failure set when no answer came.
static bool Exchange(TokenRequest* r, const OAuthUrl& url, std::string* answer, DWORD* status) {
  // With no flags the session is synchronous, so the calls below block; that is why this runs on a
  // thread of its own.
  HINTERNET session = WinHttpOpen(L"Tindrell", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool answered = false;
  // Each step needs the handle before it; a failure leaves the later ones null, and one cleanup at
  // the end serves every case.
  if (session && WinHttpSetTimeouts(session, TOKEN_RESOLVE_MS, TOKEN_CONNECT_MS, TOKEN_SEND_MS, TOKEN_RECEIVE_MS))
    connection = WinHttpConnect(session, Wide(url.Host).c_str(), static_cast<INTERNET_PORT>(url.Port), 0);
  if (connection)
    request = WinHttpOpenRequest(connection, L"POST", Wide(url.Path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, url.Secure ? WINHTTP_FLAG_SECURE : 0);
  // A redirect would carry the secrets somewhere the address rule never saw.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (request && WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) &&
      WinHttpSendRequest(request, L"Content-Type: application/x-www-form-urlencoded\r\nAccept: application/json",
                         static_cast<DWORD>(-1), r->Body.data(), static_cast<DWORD>(r->Body.size()),
                         static_cast<DWORD>(r->Body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD size = sizeof *status;
    answered = WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, status, &size, WINHTTP_NO_HEADER_INDEX);
    DWORD available = 0;
    // Zero bytes available after a successful query is the end of the body; a failed query or read
    // makes answered false.
    while (answered && (answered = WinHttpQueryDataAvailable(request, &available)) && available > 0) {
      // Stopping here leaves answered true, so ReadTokenReply judges what was gathered and the
      // server does not count as unreachable.
      if (answer->size() + available > TOKEN_REPLY_LIMIT) break;
      size_t at = answer->size();
      answer->resize(at + available);
      DWORD read = 0;
      answered = WinHttpReadData(request, &(*answer)[at], available, &read);
      answer->resize(at + read);
    }
  }
  // Taken before the handles are closed, since those calls may change the last error.
  if (!answered) r->Reply.Failure = GetLastError();
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  return answered;
}

static DWORD WINAPI RequestOnThread(LPVOID parameter) {
  TokenRequest* r = static_cast<TokenRequest*>(parameter);
  OAuthUrl url;
  ParseOAuthUrl(r->Url, &url);  // held to the rule before the thread began
  std::string answer;
  DWORD status = 0;
  DWORD failure = 0;
  if (Exchange(r, url, &answer, &status)) {
    ReadTokenReply(answer.data(), answer.size(), static_cast<int>(status), &r->Reply);
  } else {
    failure = r->Reply.Failure;
    memset(&r->Reply, 0, sizeof r->Reply);
    r->Reply.Outcome = TOKEN_UNREACHABLE;
    r->Reply.Failure = failure;
  }
  SecureZeroMemory(answer.data(), answer.size());
  // After a successful post the main thread owns the request and may free it at once, so it is not
  // touched again. When the post fails, no handler will come, and it is freed here.
  if (!PostMessageA(r->Window, WM_TOKEN, 0, reinterpret_cast<LPARAM>(r))) FreeTokenRequest(r);
  return 0;
}

// On false the request is already freed and no WM_TOKEN follows, so the caller must end its own
// state.
bool StartTokenRequest(int account, int serial, enum TokenGrant grant, const char* url, std::string body,
                       const char* sent) {
  TokenRequest* r = new TokenRequest();
  r->Sent = sent;
  r->Window = App.MainWindow;
  r->Account = account;
  r->Serial = serial;
  r->Grant = grant;
  r->Body = std::move(body);
  snprintf(r->Url, sizeof r->Url, "%s", url);
  OAuthUrl parts;
  HANDLE thread = nullptr;
  // Checks the copy in Url, the one the thread will parse, so text cut to fit is judged as it
  // would be used.
  if (ParseOAuthUrl(r->Url, &parts)) thread = CreateThread(nullptr, 0, RequestOnThread, r, 0, nullptr);
  if (!thread) {
    FreeTokenRequest(r);
    return false;
  }
  CloseHandle(thread);
  return true;
}

void FreeTokenRequest(TokenRequest* r) {
  SecureZeroMemory(r->Body.data(), r->Body.size());
  SecureZeroMemory(r->Sent.data(), r->Sent.size());
  SecureZeroMemory(&r->Reply, sizeof r->Reply);
  delete r;
}

bool OnToken(LPARAM parameter) {
  TokenRequest* r = reinterpret_cast<TokenRequest*>(parameter);
  // Refreshes and sign-ins count their serials separately and the numbers may coincide, so the
  // grant picks the handler first.
  if (r->Grant == GRANT_REFRESH) OnRefreshAnswer(r);
  else OnSignInAnswer(r);
  // Handlers borrow the request and must copy what they keep.
  FreeTokenRequest(r);
  return true;
}

void TokenFailureText(const TokenReply* reply, char* text, size_t capacity) {
  switch (reply->Outcome) {
    case TOKEN_UNREACHABLE:
      snprintf(text, capacity, "Error:  The sign-in server cannot be reached.\nWinHTTP Error: %lu\n",
               static_cast<unsigned long>(reply->Failure));
      break;
    case TOKEN_BAD_REPLY:
      snprintf(text, capacity, "Error:  The sign-in server's answer cannot be read.\nHTTP status: %d\n",
               reply->Status);
      break;
    case TOKEN_DENIED:
      snprintf(text, capacity, "Error:  The sign-in was refused.\n");
      break;
    // Takes in the outcomes that came with an error code, which ReadTokenReply has put in Error.
    default:
      snprintf(text, capacity, "Error:  The sign-in server refused: %s\n", reply->Error);
      break;
  }
}
