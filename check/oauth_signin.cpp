// StartSignIn and its two ways: the loopback redirect (one request, its state checked) and the device code.
#include "check/oauth_signin.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/app_state.h"
#include "check/oauth_pkce.h"
#include "check/oauth_url.h"
#include "config/activity_log.h"
#include "config/oauth_presets.h"

namespace {

// The sign-in under way; Number 0 while none.
struct SignIn {
  int Number;                 // names its token requests; a late answer of an older one is dropped
  enum SignInWay Way;
  HWND Dialog;
  AccountSettings Account;    // the dialog's copy when it began
  SOCKET Listener;
  SOCKET Connection;          // the one request being read
  char Request[8192];
  int RequestLength;
  char Verifier[PKCE_TEXT_LENGTH + 1];
  char State[PKCE_TEXT_LENGTH + 1];
  char Redirect[64];
  char DeviceCode[1024];
  int PollSeconds;
  long long DeviceExpires;    // time() after which the device code is no longer good
  UINT_PTR WaitTimer;
  UINT_PTR PollTimer;
};

SignIn Current;
// Kept outside Current, which Clear zeroes: a number that began again would let an old answer
// match a new sign-in.
int signInNumber;
// The outcome of the last sign-in, for the dialog.
bool resultOk;
char resultToken[sizeof Current.Account.OAuthRefreshToken];
char resultText[256];

// Printable ASCII only: what the provider sends is shown in a box.
void CopyShown(char* out, size_t capacity, const char* text) {
  size_t used = 0;
  for (; *text && used + 1 < capacity; ++text) out[used++] = (*text < 0x20 || *text > 0x7E) ? '?' : *text;
  out[used] = '\0';
}

void CloseSocket(SOCKET* s) {
  if (*s != INVALID_SOCKET) closesocket(*s);
  *s = INVALID_SOCKET;
}

void StopTimer(UINT_PTR* timer) {
  if (*timer) KillTimer(App.MainWindow, *timer);
  *timer = 0;
}

// Everything of the sign-in goes; nothing of its secrets stays.
void Clear() {
  // Sockets and timers are released first, since the wipe below erases their handles.
  CloseSocket(&Current.Listener);
  CloseSocket(&Current.Connection);
  StopTimer(&Current.WaitTimer);
  StopTimer(&Current.PollTimer);
  SecureZeroMemory(&Current, sizeof Current);
  // Zero is not the mark for no socket; INVALID_SOCKET is what OnListenerReady and CloseSocket
  // test for.
  Current.Listener = INVALID_SOCKET;
  Current.Connection = INVALID_SOCKET;
}

// Ends the sign-in with a result: the outcome is copied out, Current is cleared, and the dialog is
// told last, so SignInResult is ready when WM_SIGNIN_DONE arrives. The window handle is saved
// first because Clear wipes it.
void Finish(bool ok, const char* token, const char* text) {
  HWND dialog = Current.Dialog;
  resultOk = ok;
  snprintf(resultToken, sizeof resultToken, "%s", ok ? token : "");
  snprintf(resultText, sizeof resultText, "%s", text);
  LogPrintf(ok ? "Sign-in done\n" : "Sign-in ended: %s\n", text);
  Clear();
  if (dialog) PostMessageA(dialog, WM_SIGNIN_DONE, 0, 0);
}

void FinishWithReply(const TokenReply* reply) {
  if (reply->Outcome == TOKEN_GRANTED && reply->RefreshToken[0]) {
    Finish(true, reply->RefreshToken, "Signed in.");
    return;
  }
  char text[256];
  if (reply->Outcome == TOKEN_GRANTED) {
    snprintf(text, sizeof text, "The sign-in gave no refresh token; the scope may need offline_access.");
  } else if (reply->Outcome == TOKEN_EXPIRED) {
    snprintf(text, sizeof text, "The code has expired; sign in again.");
  } else {
    TokenFailureText(reply, text, sizeof text);
  }
  Finish(false, nullptr, text);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" and "+" undone; false for a broken escape, a NUL, or a value too long.
bool FormDecode(const char* from, size_t length, char* out, size_t capacity) {
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = from[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must lie inside length: "%2F" passes with i 0 and length 3, "%2" fails.
      if (i + 2 >= length) return false;
      int high = HexDigit(from[i + 1]), low = HexDigit(from[i + 2]);
      // %00 is refused because it would end the string early and hide the rest from strcmp.
      if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // One byte is held back for the terminator, so a 64-byte buffer takes 63 characters; longer
    // values fail rather than being cut.
    if (used + 1 >= capacity) return false;
    out[used++] = c;
  }
  out[used] = '\0';
  return true;
}

void Respond(const char* status, const char* page) {
  char response[512];
  // The count is what the full text needs, so status and page must be short enough for headers and
  // page to fit in 512 bytes, as the fixed texts passed here do.
  int n = snprintf(response, sizeof response,
                   "HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
                   "Connection: close\r\nCache-Control: no-store\r\n\r\n%s",
                   status, strlen(page), page);
  send(Current.Connection, response, n, 0);
  CloseSocket(&Current.Connection);
}

// The redirect's one request: its state must be this sign-in's, then its code is exchanged.
void TakeRedirect(const char* line) {
  // The answer is taken: no other request reaches this sign-in.
  CloseSocket(&Current.Listener);
  StopTimer(&Current.WaitTimer);
  char state[128], code[2048], error[64];
  bool hasState = RedirectParameter(line, "state", state, sizeof state);
  if (RedirectParameter(line, "error", error, sizeof error)) {
    Respond("200 OK", "The sign-in was refused; Tindrell stored nothing. You can close this tab.");
    char text[160];
    for (char* p = error; *p; ++p)
      if (*p < 0x20 || *p > 0x7E) *p = '?';
    snprintf(text, sizeof text, "The sign-in was refused (%s); nothing was stored.", error);
    Finish(false, nullptr, text);
    return;
  }
  // The buffers are read only after their parameter was found. A code that is absent, empty, badly
  // escaped or over 2047 characters ends here like a wrong state.
  if (!hasState || strcmp(state, Current.State) != 0 || !RedirectParameter(line, "code", code, sizeof code) ||
      !code[0]) {
    Respond("400 Bad Request", "This answer does not belong to Tindrell's sign-in; nothing was stored.");
    Finish(false, nullptr, "The sign-in's answer did not match its request; nothing was stored. Sign in again.");
    return;
  }
  Respond("200 OK", SIGNED_IN_PAGE);
  LogPrintf("Sign-in: exchange the code\n");
  std::string body = TokenRequestBody(Current.Account, GRANT_CODE, code, Current.Verifier, Current.Redirect);
  SecureZeroMemory(code, sizeof code);
  // Account -1 because the grant belongs to no stored account yet. When the request starts,
  // Current stays in place until OnSignInAnswer gets the reply with this Number.
  if (!StartTokenRequest(-1, Current.Number, GRANT_CODE, Current.Account.OAuthTokenUrl, std::move(body), ""))
    Finish(false, nullptr, "The token address is not allowed: only https, or http to this computer.");
}

void ReadRequest() {
  int room = static_cast<int>(sizeof Current.Request) - 1 - Current.RequestLength;
  int got = recv(Current.Connection, Current.Request + Current.RequestLength, room, 0);
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
  // A read that fills the room closes the connection, so room is at least 1 in the next call. The
  // listener stays open for the real redirect.
  if (got <= 0 || got == room) {
    // Closed before a whole request, or more than a redirect holds: not the answer; wait for it.
    CloseSocket(&Current.Connection);
    return;
  }
  Current.RequestLength += got;
  Current.Request[Current.RequestLength] = '\0';
  if (!strstr(Current.Request, "\r\n\r\n")) return;
  // Cutting at the first line end leaves the request line, so headers cannot be taken for
  // parameters.
  char* end = strstr(Current.Request, "\r\n");
  *end = '\0';
  // Only the redirect's own path is the answer (a browser may ask for an icon first).
  if (strncmp(Current.Request, "GET /?", 6) != 0 && strncmp(Current.Request, "GET / ", 6) != 0) {
    Respond("404 Not Found", "Not found.");
    return;
  }
  TakeRedirect(Current.Request);
  SecureZeroMemory(Current.Request, sizeof Current.Request);
}

void OnListenerReady() {
  // The accepted socket inherits the listener's WSAAsyncSelect settings, so its FD_READ and
  // FD_CLOSE reach the same window message without another call.
  SOCKET accepted = accept(Current.Listener, nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return;
  // One request at a time; a browser that opens a second connection meanwhile is turned away.
  if (Current.Connection != INVALID_SOCKET) {
    closesocket(accepted);
    return;
  }
  Current.Connection = accepted;
  Current.RequestLength = 0;
}

bool OpenListener(char* text, size_t capacity) {
  if (!App.SocketsReady) InitSockets();
  Current.Listener = App.SocketsReady ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  address.sin_port = 0;  // any free port: the redirect names it
  int length = sizeof address;
  // The steps depend on their order, and the chain stops at the first failure, before the error
  // code is read for the text. getsockname comes after bind and overwrites the address with the
  // port Windows chose.
  if (Current.Listener == INVALID_SOCKET ||
      bind(Current.Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      listen(Current.Listener, 4) == SOCKET_ERROR ||
      WSAAsyncSelect(Current.Listener, App.MainWindow, WM_SIGNIN_SOCKET, FD_ACCEPT | FD_READ | FD_CLOSE) ==
          SOCKET_ERROR ||
      getsockname(Current.Listener, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR) {
    snprintf(text, capacity, "The sign-in cannot listen on this computer (WSA Error: %d).", WSAGetLastError());
    return false;
  }
  // The name the provider's registration expects; either reaches the same listener.
  const char* host = OAuthRedirectHost(Current.Account.OAuthProvider);
  snprintf(Current.Redirect, sizeof Current.Redirect, "http://%s:%u/", host, ntohs(address.sin_port));
  return true;
}

bool StartBrowser(char* text, size_t capacity) {
  char challenge[PKCE_TEXT_LENGTH + 1];
  // Runs left to right: the challenge needs the verifier to exist already. The verifier and state
  // stay in Current for the redirect and the exchange.
  if (!MakeCodeVerifier(Current.Verifier) || !MakeSignInState(Current.State) ||
      !MakeCodeChallenge(Current.Verifier, challenge)) {
    snprintf(text, capacity, "The sign-in cannot make its random values.");
    return false;
  }
  // The listener comes before the query, which needs the port in Redirect, and before the browser,
  // whose answer must find it open.
  if (!OpenListener(text, capacity)) return false;
  const AccountSettings& a = Current.Account;
  std::string query;
  AppendFormField(&query, "response_type", "code");
  AppendFormField(&query, "client_id", a.OAuthClientId);
  AppendFormField(&query, "redirect_uri", Current.Redirect);
  AppendFormField(&query, "scope", a.OAuthScope);
  AppendFormField(&query, "state", Current.State);
  AppendFormField(&query, "code_challenge", challenge);
  AppendFormField(&query, "code_challenge_method", "S256");
  if (a.User[0]) AppendFormField(&query, "login_hint", a.User);
  std::string url = std::string(a.OAuthAuthorizeUrl) + (strchr(a.OAuthAuthorizeUrl, '?') ? "&" : "?") + query;
  LogPrintf("Sign-in: open the browser, wait on %s\n", Current.Redirect);
  // Set before the browser opens; if that fails, StartSignIn's Clear stops the timer and closes
  // the listener.
  Current.WaitTimer = SetTimer(App.MainWindow, ID_TIMER_SIGNIN, SIGNIN_WAIT_MS, nullptr);
  // ShellExecuteA reports success with a value above 32, not with a real handle.
  if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32) {
    snprintf(text, capacity, "The browser cannot be opened.");
    return false;
  }
  return true;
}

// Sets the wait for one poll: OnSignInTimer stops the timer when it fires, and OnDevicePoll calls
// this again while the sign-in is still pending.
void PollLater() {
  Current.PollTimer =
      SetTimer(App.MainWindow, ID_TIMER_SIGNIN_POLL, static_cast<UINT>(Current.PollSeconds) * 1000u, nullptr);
}

void OnDeviceAuthorization(const TokenReply* reply) {
  // A plain token reply is also TOKEN_GRANTED, so the device code's presence tells whether this is
  // a device authorization.
  if (reply->Outcome != TOKEN_GRANTED || !reply->DeviceCode[0]) {
    FinishWithReply(reply);
    return;
  }
  snprintf(Current.DeviceCode, sizeof Current.DeviceCode, "%s", reply->DeviceCode);
  Current.PollSeconds = static_cast<int>(reply->Interval);
  Current.DeviceExpires = static_cast<long long>(time(nullptr)) + reply->ExpiresIn;
  // Must come before the box, which holds this function until it is closed. A poll may finish the
  // sign-in and clear Current meanwhile, so nothing after the box uses it.
  PollLater();
  char shown[1024];
  char code[sizeof reply->UserCode], address[sizeof reply->VerificationUri];
  CopyShown(code, sizeof code, reply->UserCode);
  CopyShown(address, sizeof address, reply->VerificationUri);
  snprintf(shown, sizeof shown,
           "To sign in, open %s in a browser on any device and enter the code %s\n"
           "Tindrell waits for the sign-in; this box may be closed.",
           address, code);
  // The box runs a nested loop: the polls go on meanwhile.
  MessageBoxA(Current.Dialog, shown, "Sign in with a code", MB_OK);
}

void OnDevicePoll(const TokenReply* reply) {
  switch (reply->Outcome) {
    case TOKEN_PENDING:
      break;
    case TOKEN_SLOW_DOWN:
      // The longer wait lasts for the later polls too: 5 seconds become 10, then 15 if asked
      // again.
      Current.PollSeconds += 5;
      break;
    default:
      FinishWithReply(reply);
      return;
  }
  // Checked after the reply, so a token granted by the last poll still counts.
  if (static_cast<long long>(time(nullptr)) >= Current.DeviceExpires) {
    Finish(false, nullptr, "The code has expired; sign in again.");
    return;
  }
  PollLater();
}

}  // namespace

bool StartSignIn(HWND dialog, const AccountSettings* a, enum SignInWay way, char* text, size_t capacity) {
  CancelSignIn();
  OAuthUrl parts;
  const char* first = way == SIGNIN_BROWSER ? a->OAuthAuthorizeUrl : a->OAuthDeviceUrl;
  if (!ParseOAuthUrl(first, &parts) || !ParseOAuthUrl(a->OAuthTokenUrl, &parts)) {
    snprintf(text, capacity, "The sign-in's addresses must be https (or http to this computer).");
    return false;
  }
  if (!a->OAuthClientId[0]) {
    snprintf(text, capacity, "Enter the client id first.");
    return false;
  }
  if (++signInNumber <= 0) signInNumber = 1;
  Current.Number = signInNumber;
  Current.Way = way;
  Current.Dialog = dialog;
  Current.Account = *a;
  bool started;
  if (way == SIGNIN_BROWSER) {
    started = StartBrowser(text, capacity);
  } else {
    LogPrintf("Sign-in: ask for a code\n");
    started = StartTokenRequest(-1, Current.Number, GRANT_DEVICE_START, a->OAuthDeviceUrl,
                                TokenRequestBody(*a, GRANT_DEVICE_START, nullptr, nullptr, nullptr), "");
    if (!started) snprintf(text, capacity, "The device address is not allowed.");
  }
  // Clear rather than Finish: the caller learns of the failure from false and text, so no
  // WM_SIGNIN_DONE is posted.
  if (!started) Clear();
  return started;
}

// Posts no message to the dialog. A request thread still running is not stopped; its answer later
// fails the Number test in OnSignInAnswer.
void CancelSignIn() {
  if (Current.Number) LogPrintf("Sign-in cancelled\n");
  Clear();
}

bool SignInResult(char* token, size_t tokenCapacity, char* text, size_t textCapacity) {
  snprintf(token, tokenCapacity, "%s", resultOk ? resultToken : "");
  snprintf(text, textCapacity, "%s", resultText);
  // The token can be fetched once; a second call returns the same outcome with an empty token.
  SecureZeroMemory(resultToken, sizeof resultToken);
  return resultOk;
}

bool OnSignInSocket(WPARAM socket, LPARAM event) {
  if (!Current.Number) return true;
  SOCKET s = static_cast<SOCKET>(socket);
  // Comparing with the current sockets drops messages still queued for one already closed.
  if (s == Current.Listener && WSAGETSELECTEVENT(event) == FD_ACCEPT) {
    OnListenerReady();
  } else if (s == Current.Connection && WSAGETSELECTEVENT(event) == FD_READ) {
    ReadRequest();
  } else if (s == Current.Connection && WSAGETSELECTEVENT(event) == FD_CLOSE) {
    CloseSocket(&Current.Connection);
  }
  return true;
}

bool OnSignInTimer(UINT_PTR timerId) {
  if (timerId == ID_TIMER_SIGNIN) {
    // A WM_TIMER already queued survives KillTimer, so one may arrive after the sign-in ended.
    if (Current.Number) Finish(false, nullptr, "No answer came from the browser within five minutes; nothing was stored.");
    return true;
  }
  if (timerId != ID_TIMER_SIGNIN_POLL) return false;
  // SetTimer repeats until killed; stopping it here keeps a second poll from starting before the
  // first is answered.
  StopTimer(&Current.PollTimer);
  if (!Current.Number) return true;
  if (!StartTokenRequest(-1, Current.Number, GRANT_DEVICE_POLL, Current.Account.OAuthTokenUrl,
                         TokenRequestBody(Current.Account, GRANT_DEVICE_POLL, Current.DeviceCode, nullptr, nullptr), ""))
    Finish(false, nullptr, "The token address is not allowed.");
  return true;
}

void OnSignInAnswer(TokenRequest* r) {
  // Number is 0 after the end or a cancel, and differs when a new sign-in has begun.
  if (!Current.Number || r->Serial != Current.Number) return;
  if (r->Grant == GRANT_DEVICE_START) OnDeviceAuthorization(&r->Reply);
  else if (r->Grant == GRANT_DEVICE_POLL) OnDevicePoll(&r->Reply);
  else FinishWithReply(&r->Reply);
}

bool RedirectParameter(const char* requestLine, const char* name, char* out, size_t capacity) {
  // In "GET /?state=ab&code=x%2Fy HTTP/1.1" the query runs from '?' to the space before HTTP; for
  // the name code, "state=ab" is passed over and "x%2Fy" decodes to "x/y".
  const char* query = strchr(requestLine, '?');
  if (!query) return false;
  const char* end = strchr(query, ' ');
  if (!end) end = query + strlen(query);
  size_t nameLength = strlen(name);
  for (const char* p = query + 1; p < end;) {
    const char* next = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
    if (!next) next = end;
    // The length test keeps p[nameLength] inside this parameter, and the '=' keeps code from
    // matching "code_x=1". The first match decides, even when its value fails to decode.
    if (static_cast<size_t>(next - p) > nameLength && memcmp(p, name, nameLength) == 0 && p[nameLength] == '=')
      return FormDecode(p + nameLength + 1, static_cast<size_t>(next - p) - nameLength - 1, out, capacity);
    p = next + 1;
  }
  return false;
}
