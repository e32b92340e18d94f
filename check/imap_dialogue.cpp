// The IMAP step machine: one step per tagged answer, untagged responses taken whenever they come, and the
// IDLE loop that keeps an account's count current while the server tells of changes. It never changes the
// mailbox: EXAMINE (read-only), never SELECT; no STORE, EXPUNGE or COPY; FETCH only of BODY.PEEK, which sets
// no flag.
#include "check/imap_dialogue.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_result.h"
#include "check/imap_new_mail.h"
#include "check/sasl.h"
#include "check/sasl_session.h"
#include "config/activity_log.h"
#include "config/base64.h"
#include "report/security_errors.h"

// Keep-alives on an idling connection, so that a dead peer or a forgetful router shows as a drop.
static const ULONG kKeepAliveIdleMs = 60000;
static const ULONG kKeepAliveProbeMs = 10000;
static const UINT kReconnectDelaysMs[] = {5000, 30000, 120000};

bool SessionIsImap(const Session* s) { return AccountOf(s).Protocol == PROTOCOL_IMAP; }

void ImapBegin(Session* s) {
  // This attempt is the reconnect that may have been due.
  if (s->ReconnectTimer != 0) KillTimer(App.MainWindow, s->ReconnectTimer);
  s->ReconnectTimer = 0;
  ImapReaderReset(&s->Reader);
  s->Tag = 0;
  s->Capabilities = 0;
  s->CapabilitiesKnown = 0;
  s->LoginPart = 0;
  s->Unseen = -1;
  s->Messages = -1;
  s->Idling = 0;
  s->SearchOwed = 0;
  s->Examined = 0;
  s->NewFrom = 0;
  s->StatusValidity = s->StatusNext = 0;
}

static void SendTagged(Session* s, const char* command) {
  char line[256];
  snprintf(line, sizeof line, "a%d %s\r\n", ++s->Tag, command);
  SendCommand(s, line);
}

static bool IsCurrentTag(const Session* s, const char* tag) {
  char current[16];
  snprintf(current, sizeof current, "a%d", s->Tag);
  return strcmp(tag, current) == 0;
}

static bool IsInbox(const char* name) {
  static const char kInbox[] = "INBOX";
  for (int i = 0; i < 5; ++i)
    if (toupper(static_cast<unsigned char>(name[i])) != kInbox[i]) return false;
  return name[5] == '\0';
}

static int Clamped(long long n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// A courtesy before a refusal is reported: the session ends whether the server answers or not.
static void SendGoodbye(Session* s) {
  char line[32];
  int length = snprintf(line, sizeof line, "a%d LOGOUT\r\n", ++s->Tag);
  SessionLog(s, "send %s", line);
  if (s->Channel.Ready) ChannelSend(s, line, length);
  else send(s->Socket, line, length, 0);
}

static void Refuse(Session* s, const char* what, const ImapResponse& p, bool goodbye) {
  char text[512];
  if (goodbye) SendGoodbye(s);
  snprintf(text, sizeof text, "Error:  %s\n%.*s\n", what, p.TextLength, p.Text);
  FailSession(s, text);
}

static bool SignsInWithToken(const Session* s) { return AccountOf(s).Auth == AUTH_OAUTH; }

static const char* RefusalOf(const Session* s, int step) {
  if (step == IMAP_AUTHENTICATE && SignsInWithToken(s)) return "Sign-in refused.";
  switch (step) {
    case IMAP_LOGIN:
    case IMAP_AUTHENTICATE: return "Login refused.";
    case IMAP_STATUS: return "STATUS refused.";
    case IMAP_SEARCH: return "SEARCH refused.";
    case IMAP_FETCH: return "FETCH refused.";
    default: return "Server refused the session.";
  }
}

static void AskCapabilities(Session* s, int step) {
  s->Step = step;
  s->CapabilitiesKnown = 0;
  SendTagged(s, "CAPABILITY");
}

// Quoted where the text allows it; a literal where it holds a quote, a backslash, a line end or an 8-bit byte.
static bool Quotable(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 0x80 || *p == '"' || *p == '\\' || *p == '\r' || *p == '\n') return false;
  return true;
}

// The whole LOGIN command; breaks gets where it waits for the server's "+" (synchronizing literals).
static int ComposeLogin(const Session* s, char* out, int capacity, int* breaks, int* breakCount) {
  const AccountSettings& a = AccountOf(s);
  const char* arguments[2] = {a.User, a.Password};
  int used = snprintf(out, static_cast<size_t>(capacity), "a%d LOGIN", s->Tag);
  *breakCount = 0;
  for (const char* argument : arguments) {
    int length = static_cast<int>(strlen(argument));
    if (Quotable(argument)) {
      used += snprintf(out + used, static_cast<size_t>(capacity - used), " \"%s\"", argument);
      continue;
    }
    bool plus = (s->Capabilities & IMAP_CAP_LITERALPLUS) != 0;
    used += snprintf(out + used, static_cast<size_t>(capacity - used), " {%d%s}\r\n", length, plus ? "+" : "");
    if (!plus) breaks[(*breakCount)++] = used;
    memcpy(out + used, argument, static_cast<size_t>(length));
    used += length;
  }
  used += snprintf(out + used, static_cast<size_t>(capacity - used), "\r\n");
  return used;
}

// Sends LOGIN up to its next wait for "+"; nothing of the user name or password reaches the log.
static void SendLoginPart(Session* s) {
  char command[1200];
  int breaks[2];
  int breakCount = 0;
  int length = ComposeLogin(s, command, sizeof command, breaks, &breakCount);
  int part = s->LoginPart++;
  int start = part == 0 ? 0 : breaks[part - 1];
  int end = part < breakCount ? breaks[part] : length;
  char logged[32];
  snprintf(logged, sizeof logged, part == 0 ? "a%d LOGIN\r\n" : "a%d LOGIN, continued\r\n", s->Tag);
  SendLogged(s, command + start, end - start, logged);
  SecureZeroMemory(command, sizeof command);
}

static bool LoginWaitsForMore(const Session* s) {
  char command[1200];
  int breaks[2];
  int breakCount = 0;
  ComposeLogin(s, command, sizeof command, breaks, &breakCount);
  SecureZeroMemory(command, sizeof command);
  return s->LoginPart <= breakCount;
}

static void SendPlainResponse(Session* s) {
  const AccountSettings& a = AccountOf(s);
  std::string message;
  message.push_back('\0');
  message += a.User;
  message.push_back('\0');
  message += a.Password;
  std::string line = Base64Encode(reinterpret_cast<const unsigned char*>(message.data()), message.size()) + "\r\n";
  SendLogged(s, line.data(), static_cast<int>(line.size()), "(PLAIN response)\r\n");
  SecureZeroMemory(&message[0], message.size());
  SecureZeroMemory(&line[0], line.size());
}

// The response line: on AUTHENTICATE's own line where SASL-IR allows it, else after the server's "+".
static void SendSaslResponse(Session* s, const char* command) {
  std::string line = command + SessionSaslResponse(s) + "\r\n";
  const char* mechanism = SaslMechanismName(static_cast<SaslMechanism>(s->SaslMechanism));
  char logged[48];
  if (*command) snprintf(logged, sizeof logged, "%.*s\r\n", static_cast<int>(strlen(command) - 1), command);
  else snprintf(logged, sizeof logged, "(%s response)\r\n", mechanism);
  s->SaslStage = SASL_RESPONDED;
  SendLogged(s, line.data(), static_cast<int>(line.size()), logged);
  SecureZeroMemory(&line[0], line.size());
}

// AUTHENTICATE with the access token, by the mechanism the capabilities list.
static void SignIn(Session* s) {
  unsigned offered = (s->Capabilities & IMAP_CAP_XOAUTH2 ? SASL_OFFERS_XOAUTH2 : 0) |
                     (s->Capabilities & IMAP_CAP_OAUTHBEARER ? SASL_OFFERS_OAUTHBEARER : 0);
  if (const char* failure = BeginSaslSignIn(s, offered)) {
    SendGoodbye(s);
    char text[160];
    snprintf(text, sizeof text, "Error:  %s\n", failure);
    FailSession(s, text);
    return;
  }
  SaslMechanism mechanism = static_cast<SaslMechanism>(s->SaslMechanism);
  s->Step = IMAP_AUTHENTICATE;
  char command[64];
  snprintf(command, sizeof command, "a%d AUTHENTICATE %s", ++s->Tag, SaslMechanismName(mechanism));
  if (s->Capabilities & IMAP_CAP_SASL_IR) {
    strcat(command, " ");
    SendSaslResponse(s, command);
    return;
  }
  s->SaslStage = SASL_ASKED;
  strcat(command, "\r\n");
  SendCommand(s, command);
}

// A "+" during the sign-in: the response, or a failure challenge's answer before the refusal.
static void OnSaslContinuation(Session* s) {
  if (s->SaslStage == SASL_ASKED) {
    SendSaslResponse(s, "");
    return;
  }
  if (s->SaslStage != SASL_RESPONDED) {
    SendGoodbye(s);
    FailSession(s, "Error:  Sign-in refused.\n");
    return;
  }
  s->SaslStage = SASL_ANSWERED;
  char line[16];
  snprintf(line, sizeof line, "%s\r\n", SaslFailureAnswer(static_cast<SaslMechanism>(s->SaslMechanism)));
  SendCommand(s, line);
}

static void Login(Session* s) {
  if (SignsInWithToken(s)) {
    SignIn(s);
    return;
  }
  if (s->Capabilities & IMAP_CAP_LOGINDISABLED) {
    // The server wants the password only inside TLS: it is never sent in the clear.
    if (!s->Channel.Ready) {
      FailSession(s, "Error:  The server takes no login without TLS.\n");
      return;
    }
    s->Step = IMAP_AUTHENTICATE;
    SendTagged(s, "AUTHENTICATE PLAIN");
    return;
  }
  s->Step = IMAP_LOGIN;
  ++s->Tag;
  s->LoginPart = 0;
  SendLoginPart(s);
}

// After the greeting, or an answer to CAPABILITY before the login: STARTTLS first where asked for.
static void BeforeLogin(Session* s) {
  if (!s->CapabilitiesKnown) {
    AskCapabilities(s, IMAP_CAPABILITY);
    return;
  }
  if (AccountOf(s).Security == SECURITY_STARTTLS && !s->Channel.Open) {
    if (!(s->Capabilities & IMAP_CAP_STARTTLS)) {
      FailSession(s, NoStartTlsText());
      return;
    }
    s->Step = IMAP_STARTTLS;
    SendTagged(s, "STARTTLS");
    return;
  }
  Login(s);
}

static void SendStatus(Session* s) {
  s->Step = IMAP_STATUS;
  s->Unseen = -1;
  s->Messages = -1;
  s->StatusValidity = s->StatusNext = 0;
  SendTagged(s, "STATUS \"INBOX\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)");
}

// The login is done: the capabilities it brought, or asked for, since IDLE may be listed only now.
static void AfterLogin(Session* s, const ImapResponse& p) {
  if (p.HasCapabilities) SendStatus(s);
  else AskCapabilities(s, IMAP_CAPABILITY_AUTHENTICATED);
}

void ImapAfterStartTls(Session* s) { AskCapabilities(s, IMAP_CAPABILITY); }

static void SetKeepAlives(Session* s) {
  tcp_keepalive values = {1, kKeepAliveIdleMs, kKeepAliveProbeMs};
  DWORD returned = 0;
  if (WSAIoctl(s->Socket, SIO_KEEPALIVE_VALS, &values, sizeof values, NULL, 0, &returned, NULL, NULL) ==
      SOCKET_ERROR) {
    SessionLog(s, "Keep-alives not set. WSA Error: %d\n", WSAGetLastError());
  }
}

// The count's search, or after STATUS only the new messages' ("n:*" takes in the highest UID even below n:
// the reader keeps apart only those from n on).
static void SendSearch(Session* s) {
  s->SearchFull = s->SearchOwed || s->NewFrom == 0;
  s->SearchOwed = 0;
  ImapNewMailSearchBegins(s);
  char command[64];
  if (s->SearchFull) {
    s->Unseen = -1;
    snprintf(command, sizeof command, "UID SEARCH UNSEEN");
  } else {
    snprintf(command, sizeof command, "UID SEARCH UNSEEN UID %lld:*", s->NewFrom);
  }
  s->NewFrom = 0;
  s->Step = IMAP_SEARCH;
  ArmDeadline(s);
  SendTagged(s, command);
}

static void SendIdle(Session* s) {
  s->Step = IMAP_IDLE_ASKED;
  ArmDeadline(s);  // until the server's "+"
  SendTagged(s, "IDLE");
}

static void StopIdleTimer(Session* s) {
  if (s->IdleTimer == 0) return;
  KillTimer(App.MainWindow, s->IdleTimer);
  s->IdleTimer = 0;
}

// Ends IDLE; the deadline covers the answer from here on, as it does a check's.
static void SendDone(Session* s) {
  StopIdleTimer(s);
  s->Step = IMAP_DONE;
  ArmDeadline(s);
  SendCommand(s, "DONE\r\n");
}

// The server has begun to idle: nothing is awaited but its news, so no deadline runs.
static void OnIdling(Session* s) {
  s->Step = IMAP_IDLE;
  s->Reconnects = 0;
  DisarmDeadline(s);
  s->IdleTimer = SetTimer(App.MainWindow, ID_TIMER_IDLE + static_cast<UINT_PTR>(s->Account), IDLE_PERIOD_MS, NULL);
  if (s->SearchOwed) SendDone(s);
}

// Without IDLE (not offered, or refused): the session leaves, and the interval's checks count.
static void Leave(Session* s) {
  s->Idling = 0;
  s->Step = IMAP_LOGOUT;
  SendTagged(s, "LOGOUT");
}

// The count is shown; returns whether the session still goes on (a box of it may have let a newer check begin).
static bool ShowCount(Session* s, int count) {
  int serial = s->Serial;
  ShowCheckResult(s, count);
  return SessionStillOpen(s, serial);
}

static void Examine(Session* s) {
  s->Step = IMAP_EXAMINE;
  SendTagged(s, "EXAMINE \"INBOX\"");
}

// The count and the new messages are known: the result, then LOGOUT, or the IDLE loop.
static void AfterCount(Session* s) {
  ImapNewMailKeep(s);
  if (!ShowCount(s, s->Unseen)) return;
  if (!(s->Capabilities & IMAP_CAP_IDLE)) {
    s->Reconnects = 0;  // a server that no longer idles is polled, never reconnected to
    Leave(s);
    return;
  }
  if (!s->Idling) {
    s->Idling = 1;
    SetKeepAlives(s);
  }
  if (!s->Examined) {
    s->SearchOwed = 0;
    Examine(s);
  } else if (s->SearchOwed) {
    SendSearch(s);
  } else {
    SendIdle(s);
  }
}

static void OnStatusDone(Session* s, const ImapResponse& p) {
  if (s->Unseen < 0) {
    // No count to show: the check ends in an error, and LastCount keeps the last real count.
    Refuse(s, "STATUS reply without an unread count.", p, true);
    return;
  }
  s->SearchOwed = 0;
  ImapNewMailAfterStatus(s);
  // Mail came since the last check: UID SEARCH needs the mailbox selected, read-only.
  if (s->NewFrom > 0) Examine(s);
  else AfterCount(s);
}

static void OnSearchDone(Session* s, const ImapResponse& p) {
  if (s->Unseen < 0) {
    Refuse(s, "SEARCH reply without a result.", p, true);
    return;
  }
  char command[200];
  if (!ImapNewMailFetchCommand(s, command, sizeof command)) {
    AfterCount(s);
    return;
  }
  s->Step = IMAP_FETCH;
  ArmDeadline(s);
  SendTagged(s, command);
}

static void OnTaggedOk(Session* s, const ImapResponse& p) {
  switch (s->Step) {
    case IMAP_CAPABILITY:
      s->CapabilitiesKnown = 1;
      BeforeLogin(s);
      break;
    case IMAP_STARTTLS:
      ImapReaderReset(&s->Reader);
      StartSecureSession(s);
      break;
    case IMAP_LOGIN:
    case IMAP_AUTHENTICATE: AfterLogin(s, p); break;
    case IMAP_CAPABILITY_AUTHENTICATED: SendStatus(s); break;
    case IMAP_STATUS: OnStatusDone(s, p); break;
    case IMAP_LOGOUT:
      SessionLog(s, "Disconnecting\n");
      EndSession(s);
      break;
    case IMAP_IDLE:  // the server ended the IDLE itself
      StopIdleTimer(s);
      [[fallthrough]];
    case IMAP_EXAMINE:
      s->Examined = 1;
      [[fallthrough]];
    case IMAP_DONE:
      if (s->SearchOwed || s->NewFrom > 0) SendSearch(s);
      else SendIdle(s);
      break;
    case IMAP_SEARCH: OnSearchDone(s, p); break;
    case IMAP_FETCH: AfterCount(s); break;
    default: break;
  }
}

static void OnTagged(Session* s, const ImapResponse& p) {
  if (!IsCurrentTag(s, p.Tag)) return;
  if (strcmp(p.Kind, "OK") == 0) {
    OnTaggedOk(s, p);
    return;
  }
  switch (s->Step) {
    case IMAP_STARTTLS:
      // As when it is not listed: nothing more is sent.
      FailSession(s, NoStartTlsText());
      break;
    case IMAP_LOGOUT: EndSession(s); break;
    case IMAP_FETCH:
      // Who wrote stays unknown; the count and the number of new messages stand.
      SessionLog(s, "No headers: %.*s\n", p.TextLength, p.Text);
      AfterCount(s);
      break;
    case IMAP_EXAMINE:
      if (s->NewFrom > 0) {
        // The count waits for the search EXAMINE was for: it is shown, judged by the count.
        SessionLog(s, "No EXAMINE: %.*s\n", p.TextLength, p.Text);
        s->NewFrom = 0;
        s->NewByIds = 0;
        if (ShowCount(s, s->Unseen)) Leave(s);
        break;
      }
      [[fallthrough]];
    case IMAP_IDLE_ASKED:
    case IMAP_IDLE:
    case IMAP_DONE:
      SessionLog(s, "No IDLE: %.*s\n", p.TextLength, p.Text);
      Leave(s);
      break;
    default: Refuse(s, RefusalOf(s, s->Step), p, true); break;
  }
}

static void OnGreeting(Session* s, const ImapResponse& p) {
  if (strcmp(p.Kind, "OK") == 0) {
    BeforeLogin(s);
  } else if (strcmp(p.Kind, "PREAUTH") == 0) {
    // Already logged in: STARTTLS is no longer possible, and a session asked to be secured never goes on in clear.
    if (AccountOf(s).Security == SECURITY_STARTTLS && !s->Channel.Open) FailSession(s, NoStartTlsText());
    else AfterLogin(s, p);
  } else {
    Refuse(s, "Server refused the session.", p, strcmp(p.Kind, "BYE") != 0);
  }
}

static void OnBye(Session* s, const ImapResponse& p) {
  if (s->Step == IMAP_LOGOUT) return;
  if (s->Step < IMAP_LOGOUT) {
    Refuse(s, RefusalOf(s, s->Step), p, false);
    return;
  }
  char text[512];
  snprintf(text, sizeof text, "Error:  The server closed the connection.\n%.*s\n", p.TextLength, p.Text);
  FailSession(s, text);
}

// The mailbox changed: its count is fetched as soon as the dialogue allows.
static void OnChange(Session* s) {
  if (!s->Idling || s->Step == IMAP_EXAMINE) return;
  s->SearchOwed = 1;
  if (s->Step == IMAP_IDLE) SendDone(s);
}

static void OnUntagged(Session* s, const ImapResponse& p) {
  if (p.HasCapabilities) {
    s->Capabilities = p.Capabilities;
    s->CapabilitiesKnown = 1;
  }
  if (s->Step == IMAP_GREETING) {
    OnGreeting(s, p);
  } else if (strcmp(p.Kind, "BYE") == 0) {
    OnBye(s, p);
  } else if (strcmp(p.Kind, "STATUS") == 0 && s->Step == IMAP_STATUS) {
    if (IsInbox(p.Mailbox) && (p.StatusGiven & (1u << IMAP_UNSEEN))) {
      s->Unseen = Clamped(p.Status[IMAP_UNSEEN]);
      s->Messages = p.StatusGiven & (1u << IMAP_MESSAGES) ? Clamped(p.Status[IMAP_MESSAGES]) : -1;
      s->StatusNext = p.StatusGiven & (1u << IMAP_UIDNEXT) ? p.Status[IMAP_UIDNEXT] : 0;
      s->StatusValidity = p.StatusGiven & (1u << IMAP_UIDVALIDITY) ? p.Status[IMAP_UIDVALIDITY] : 0;
    }
  } else if (strcmp(p.Kind, "SEARCH") == 0 && s->Step == IMAP_SEARCH) {
    if (s->SearchFull) s->Unseen = Clamped((s->Unseen < 0 ? 0 : s->Unseen) + p.SearchCount);
    ImapNewMailSearched(s, p);
  } else if (strcmp(p.Kind, "FETCH") == 0 && s->Step == IMAP_FETCH && p.HasBody) {
    ImapNewMailHeader(s, p);
  } else if (strcmp(p.Kind, "EXISTS") == 0 && s->Step == IMAP_EXAMINE) {
    // Mail that came between STATUS and EXAMINE is counted before the session idles.
    if (p.Number != s->Messages) s->SearchOwed = 1;
  } else if (strcmp(p.Kind, "EXISTS") == 0 || strcmp(p.Kind, "EXPUNGE") == 0 || strcmp(p.Kind, "FETCH") == 0) {
    OnChange(s);
  }
}

static void OnContinuation(Session* s) {
  switch (s->Step) {
    case IMAP_LOGIN:
      if (LoginWaitsForMore(s)) SendLoginPart(s);
      break;
    case IMAP_AUTHENTICATE:
      if (SignsInWithToken(s)) OnSaslContinuation(s);
      else SendPlainResponse(s);
      break;
    case IMAP_IDLE_ASKED: OnIdling(s); break;
    default: break;
  }
}

static void OnResponse(Session* s, const ImapResponse& p) {
  if (strcmp(p.Tag, "*") == 0) OnUntagged(s, p);
  else if (strcmp(p.Tag, "+") == 0) OnContinuation(s);
  else OnTagged(s, p);
}

void ImapReceived(Session* s, const char* bytes, int length) {
  int serial = s->Serial;
  int secure = s->Channel.Open;
  for (int i = 0; i < length; ++i) {
    // A response may have ended the session, or a box of it let a newer check begin: the rest is not theirs.
    if (!SessionStillOpen(s, serial)) return;
    // Clear text that came after the OK to STARTTLS is no part of the secure session.
    if (s->Channel.Open != secure) return;
    switch (ImapReadByte(&s->Reader, bytes[i])) {
      case IMAP_MORE: break;
      case IMAP_RESPONSE: {
        ImapResponse response = s->Reader.Response;
        OnResponse(s, response);
        break;
      }
      case IMAP_TOO_LARGE: FailSession(s, "Error:  The server sent a literal too large to take.\n"); return;
      case IMAP_MALFORMED: FailSession(s, "Error:  The server's response could not be read.\n"); return;
    }
  }
}

void ImapRefresh(Session* s) {
  if (s->Step == IMAP_SEARCH || s->Step == IMAP_FETCH) return;  // the count under way is fresh
  s->SearchOwed = 1;
  if (s->Step == IMAP_IDLE) SendDone(s);
}

void ScheduleReconnect(Session* s) {
  int attempt = s->Reconnects++;
  // From the fourth on, the interval's checks reconnect it.
  if (attempt >= static_cast<int>(sizeof kReconnectDelaysMs / sizeof kReconnectDelaysMs[0])) return;
  UINT delay = kReconnectDelaysMs[attempt];
  SessionLog(s, "Reconnect in %u s\n", delay / 1000);
  s->ReconnectTimer = SetTimer(App.MainWindow, ID_TIMER_RECONNECT + static_cast<UINT_PTR>(s->Account), delay, NULL);
}

static Session* SessionOfTimer(UINT_PTR timerId, UINT_PTR first) {
  if (timerId < first || timerId >= first + static_cast<UINT_PTR>(App.AccountCount)) return NULL;
  return &App.Sessions[timerId - first];
}

bool OnImapTimer(UINT_PTR timerId) {
  if (Session* s = SessionOfTimer(timerId, ID_TIMER_IDLE)) {
    // A server may end an IDLE it has kept for 30 minutes: it is renewed before.
    if (s->Step == IMAP_IDLE) SendDone(s);
    return true;
  }
  if (Session* s = SessionOfTimer(timerId, ID_TIMER_RECONNECT)) {
    if (s->ReconnectTimer != 0) KillTimer(App.MainWindow, s->ReconnectTimer);
    s->ReconnectTimer = 0;
    if (s->Socket == INVALID_SOCKET && !s->Resolving) StartSession(s);
    return true;
  }
  return false;
}
