// StartCheck, the connect to the server's addresses in turn, SendCommand, EndSession and the deadline.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/tray_faces.h"
#include "app/network_watch.h"
#include "check/check.h"
#include "check/check_retry.h"
#include "check/check_result.h"
#include "check/imap_dialogue.h"
#include "check/oauth_refresh.h"
#include "check/pop3_new_mail.h"
#include "check/sasl.h"
#include "check/server_lookup.h"
#include "config/activity_log.h"
#include "config/text_cut.h"
#include "report/reports.h"
#include "report/security_errors.h"

AccountSettings& AccountOf(const Session* s) { return App.Accounts[s->Account]; }

void MailboxIdentity(const Session* s, char* buffer, size_t capacity) {
  const AccountSettings& a = AccountOf(s);
  snprintf(buffer, capacity, "%s@%s:%d", a.User, a.POPAddress, a.Port);
  // One line of the file.
  buffer[strcspn(buffer, "\r\n")] = '\0';
}

void SessionLog(const Session* s, const char* format, ...) {
  char name[sizeof App.Accounts[0].Name];
  va_list args;
  va_start(args, format);
  LogVPrintf(App.AccountCount > 1 ? AccountName(&AccountOf(s), name, sizeof name) : nullptr, format, args);
  va_end(args);
}

void ResetSession(Session* s, int account) {
  ChannelForgetCredential(s);  // its account may be another now
  ClearMessageIds(&s->Seen);
  ClearMessageIds(&s->Listed);
  memset(s, 0, sizeof *s);
  s->Account = account;
  s->Socket = INVALID_SOCKET;
}

void LogReceived(const Session* s, const char* text, int length) {
  // The lines of an id list or of a header: too many, and too private, for the log.
  if (ListingLinesUnderWay(s) || (SessionIsImap(s) && s->Step == IMAP_FETCH)) {
    SessionLog(s, "recv: %d bytes of a listing\n", length);
    return;
  }
  int at = 0;
  do {
    int end = at;
    while (end < length && text[end] != '\n') ++end;
    // Each line its own entry, with its line end as it came; what comes without one is logged as it is.
    int lineEnd = end < length ? end + 1 : end;
    int content = end;
    if (end < length && content > at && text[content - 1] == '\r') --content;
    char shown[sizeof s->Reply];
    CopyPrintable(shown, sizeof shown, text + at, static_cast<size_t>(content - at));
    SessionLog(s, "recv: %s%.*s", shown, lineEnd - content, text + content);
    at = lineEnd;
  } while (at < length);
}

static void DropSessionSocket(Session* s) {
  int error = WSAGetLastError();
  closesocket(s->Socket);
  s->Socket = INVALID_SOCKET;
  WSASetLastError(error);
}

// A line break would end the command early and let the rest go out as a command of its own.
static bool CredentialsHoldLineBreak(const AccountSettings& a) {
  return strpbrk(a.User, "\r\n") != NULL || strpbrk(a.Password, "\r\n") != NULL;
}

bool AnyServerSet() {
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Accounts[i].POPAddress[0] != '\0') return true;
  return false;
}

void StartCheck() {
  // An empty address would mean this computer: a refusal that tells a newcomer nothing.
  if (!AnyServerSet()) {
    EndAllSessions();
    SetTrayState(IconIdle, NO_SERVER_TIP);
    return;
  }
  // A check while a session is still open (a stalled server) replaces that session,
  // so no socket is left behind and no reply of the old one drives the new one.
  // A session that idles stays: the server tells it of every change, and Check Now has it count afresh.
  bool anyChecked = false;
  for (int i = 0; i < App.AccountCount; ++i) {
    if (!App.Sessions[i].Idling) EndSession(&App.Sessions[i]);
    anyChecked = anyChecked || !App.Sessions[i].Idling || App.CheckByUser;
  }
  BeginRound();
  if (anyChecked) SetTrayState(IconChecking, "Connecting to POP");
  for (int i = 0; i < App.AccountCount; ++i) {
    Session* s = &App.Sessions[i];
    if (!s->Idling) StartSession(s);
    else if (App.CheckByUser) ImapRefresh(s);
  }
}

void RestartIdlingSessions() {
  for (int i = 0; i < App.AccountCount; ++i) {
    Session* s = &App.Sessions[i];
    if (!s->Idling && s->ReconnectTimer == 0) continue;
    EndSession(s);
    s->Reconnects = 0;
    StartSession(s);
  }
}

void ArmDeadline(Session* s) {
  s->DeadlineTimer = SetTimer(App.MainWindow, ID_TIMER_DEADLINE + static_cast<UINT_PTR>(s->Account),
                              static_cast<UINT>(App.CheckDeadlineMs), NULL);
}

void DisarmDeadline(Session* s) {
  if (s->DeadlineTimer == 0) return;
  KillTimer(App.MainWindow, s->DeadlineTimer);
  s->DeadlineTimer = 0;
}

void StartSession(Session* s) {
  const AccountSettings& a = AccountOf(s);
  CancelRetry(s);
  s->Serial = ++App.CheckSerial;
  s->ByUser = App.CheckByUser;
  s->Result = RESULT_PENDING;
  ImapBegin(s);
  ArmDeadline(s);
  // IMAP carries such text in a literal, where it cannot end the command.
  if (!SessionIsImap(s) && CredentialsHoldLineBreak(a)) {
    FailSession(s, "Error:  User name or password holds a line break.\n");
    return;
  }
  if (a.AddressTooLong) {
    FailSession(s, "Error:  The server address is too long.\n");
    return;
  }
  // A sign-in with a token sends no password: whether it can be read does not matter then.
  bool password = a.Auth != AUTH_OAUTH;
  if (password && a.PasswordUnreadable == PASSWORD_KEYRING_LOCKED) RereadPassword(s->Account);  // unlocked since?
  if (password && a.PasswordUnreadable == PASSWORD_KEYRING_LOCKED) {
    FailSession(s, "Error:  The keyring is locked; unlock it and check again.\n");
    return;
  }
  if (password && a.PasswordUnreadable) {
    FailSession(s, "Error:  The stored password cannot be read; enter it again in Settings.\n");
    return;
  }
  if (NeedsAccessToken(s)) {
    RefreshBeforeCheck(s);
    return;
  }
  ConnectSession(s);
}

void ConnectSession(Session* s) {
  const AccountSettings& a = AccountOf(s);
  if (!App.SocketsReady) InitSockets();
  if (!App.SocketsReady) {
    WSASetLastError(WSANOTINITIALISED);
    FailCheck(s, "Can't create socket");
    return;
  }

  SessionLog(s, "Resolve host name %s:%d\n", a.POPAddress, a.Port);
  LookUpServer(s);
}

// Starts the connect to one address; returns the failed step, or NULL while FD_CONNECT is awaited.
static const char* ConnectTo(Session* s, struct addrinfo* address) {
  s->Socket = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (s->Socket == INVALID_SOCKET) return "Can't create socket";
  if (WSAAsyncSelect(s->Socket, App.MainWindow, WM_SOCKET, FD_READ | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR) {
    DropSessionSocket(s);
    return "Error on WSAAsyncSelect";
  }
  // The port sits at the same place in the address records of both families.
  reinterpret_cast<struct sockaddr_in*>(address->ai_addr)->sin_port = htons(static_cast<u_short>(AccountOf(s).Port));
  SessionLog(s, "connect\n");
  if (connect(s->Socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0 ||
      WSAGetLastError() == WSAEWOULDBLOCK) {
    SessionLog(s, "Wait for FD_CONNECT\n");
    return NULL;
  }
  DropSessionSocket(s);
  return "Error on connect";
}

// Logs the failure of the address being tried; the last error is kept for the report.
static void LogAddressFailure(Session* s, const char* what) {
  int error = WSAGetLastError();
  char text[NI_MAXHOST];
  if (getnameinfo(s->Address->ai_addr, static_cast<int>(s->Address->ai_addrlen), text, sizeof text, NULL, 0,
                  NI_NUMERICHOST) != 0) {
    snprintf(text, sizeof text, "?");
  }
  SessionLog(s, "Address %s: %s WSA Error: %d\n", text, what, error);
  WSASetLastError(error);
}

void ConnectServerAddress(Session* s) {
  const char* failure = ConnectTo(s, s->Address);
  if (failure) AddressFailed(s, failure);
}

void AddressFailed(Session* s, const char* what) {
  if (s->Address) LogAddressFailure(s, what);
  if (s->Socket != INVALID_SOCKET) DropSessionSocket(s);
  if (s->Address && s->Address->ai_next) {
    s->Address = s->Address->ai_next;
    ConnectServerAddress(s);
    return;
  }
  FailCheck(s, what);
}

bool OnDeadlineTimer(UINT_PTR timerId) {
  if (timerId < ID_TIMER_DEADLINE || timerId >= ID_TIMER_DEADLINE + static_cast<UINT_PTR>(App.AccountCount)) {
    return false;
  }
  OnCheckDeadline(&App.Sessions[timerId - ID_TIMER_DEADLINE]);
  return true;
}

bool OnlyGoodbyeLeft(const Session* s) { return SessionIsImap(s) ? s->Step == IMAP_LOGOUT : s->Step >= 4; }

void OnCheckDeadline(Session* s) {
  // The result is shown and only the reply to QUIT is missing: nothing failed that the user needs to know.
  if (OnlyGoodbyeLeft(s)) {
    SessionLog(s, "Closing socket\n");
    EndSession(s);
    return;
  }
  WSASetLastError(WSAETIMEDOUT);
  FailCheck(s, "No answer from the server.");
}

// With security asked for, only the commands that begin TLS or leave may go out before the channel stands:
// POP3's STLS and QUIT, IMAP's CAPABILITY, STARTTLS and LOGOUT after their tag.
static bool MayGoInClear(const Session* s, const char* text, int length) {
  static const char* const kPop3[] = {"STLS\r\n", "QUIT\r\n"};
  static const char* const kImap[] = {"CAPABILITY\r\n", "STARTTLS\r\n", "LOGOUT\r\n"};
  if (AccountOf(s).Security == SECURITY_NONE) return true;
  bool imap = SessionIsImap(s);
  const char* command = text;
  if (imap) {
    const char* space = static_cast<const char*>(memchr(text, ' ', static_cast<size_t>(length)));
    if (!space) return false;
    command = space + 1;
  }
  size_t rest = static_cast<size_t>(length - (command - text));
  const char* const* allowed = imap ? kImap : kPop3;
  int count = imap ? 3 : 2;
  for (int i = 0; i < count; ++i)
    if (strlen(allowed[i]) == rest && memcmp(command, allowed[i], rest) == 0) return true;
  return false;
}

void SendCommand(Session* s, const char* text) {
  // Only the command word and the line end of PASS: nothing of the password, whatever it holds.
  SendLogged(s, text, static_cast<int>(strlen(text)), strncmp(text, "PASS ", 5) == 0 ? "PASS\r\n" : text);
}

void SendLogged(Session* s, const char* text, int length, const char* logged) {
  if (!s->Channel.Ready && !MayGoInClear(s, text, length)) {
    FailSecurely(s, SEC_E_INTERNAL_ERROR);
    return;
  }
  SessionLog(s, "send %s", logged);

  int sent = s->Channel.Ready ? ChannelSend(s, text, length) : send(s->Socket, text, length, 0);
  if (sent < length) {
    int error = WSAGetLastError();
    SessionLog(s, "Disconnecting\n");
    WSASetLastError(error);
    FailCheck(s, "Not all data sent!");
  }
}

void EndSession(Session* s) {
  ChannelClose(s);  // its close notify goes out while the socket is still open
  s->StartTlsPending = 0;
  s->SaslStage = SASL_NONE;
  EndListing(s);
  if (s->Socket != INVALID_SOCKET) closesocket(s->Socket);
  s->Socket = INVALID_SOCKET;
  s->Step = 0;
  s->ReplyLength = 0;
  s->Resolving = 0;  // a look-up still under way now answers a check that is over
  if (s->Addresses) freeaddrinfo(s->Addresses);
  s->Addresses = NULL;
  s->Address = NULL;
  DisarmDeadline(s);
  s->Idling = 0;
  s->SearchOwed = 0;
  if (s->IdleTimer != 0) KillTimer(App.MainWindow, s->IdleTimer);
  s->IdleTimer = 0;
  if (s->ReconnectTimer != 0) KillTimer(App.MainWindow, s->ReconnectTimer);
  s->ReconnectTimer = 0;
}

bool AnyDialogueUnderWay() {
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Step != 0 && !App.Sessions[i].Idling) return true;
  return false;
}

void EndAllSessions() {
  for (int i = 0; i < App.AccountCount; ++i) EndSession(&App.Sessions[i]);
}

// The session ends before the report, whose box runs a nested loop: no event of it acts meanwhile.
// A session that was idling, or is reconnecting after it did, reconnects in a while; the face says the error meanwhile.
void FailSession(Session* s, const char* text) {
  bool reconnect = s->Idling || s->Reconnects > 0;
  int serial = s->Serial;
  EndSession(s);
  // Nothing of a failed check is resumed: the next one starts afresh.
  ChannelForgetCredential(s);
  ReportCheckError(s, text);
  // Unless a check begun in the report's box has taken the session over.
  if (reconnect && s->Serial == serial && s->Socket == INVALID_SOCKET && !s->Resolving) ScheduleReconnect(s);
}

void FailCheck(Session* s, const char* what) {
  // Without a way to the server the socket's code says nothing a user can use; the network's
  // return brings the next check. (The route look-up may set the last error: it is kept.)
  int error = WSAGetLastError();
  bool usable = NetworkUsableFor(s->Address);
  WSASetLastError(error);
  if (!usable) {
    FailSession(s, kNoNetworkText);
    return;
  }
  if (IsPassingFailure(error)) ScheduleRetry(s);
  char text[2048];
  snprintf(text, sizeof text, "Error:  %s\nWSA Error: %d\n", what, WSAGetLastError());
  FailSession(s, text);
}
