// OnFDRead and the POP3 step machine: replies gathered into whole lines, one step per "+OK" line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_result.h"
#include "check/pop3_dialogue.h"
#include "check/pop3_new_mail.h"
#include "check/sasl.h"
#include "check/sasl_session.h"
#include "config/activity_log.h"
#include "config/text_cut.h"
#include "report/reports.h"
#include "report/security_errors.h"

// What a reply other than "+OK" refuses, by the step it answers.
static const char* const kRefusals[] = {
    "Server refused the session.",  // 0: the greeting
    "Login refused.",               // 1: USER
    "Login refused.",               // 2: PASS
    "STAT refused.",                // 3: STAT
};


// The reply's first line, as much as the report shows of it.
#define REFUSAL_LINE_LIMIT 200

long long ScanStatOctets(const char* reply) {
  long long count, octets;
  char word[128];
  return sscanf(reply, "%127s%lld%lld", word, &count, &octets) == 3 ? octets : -1;
}

int ScanStatCount(const char* reply, int* count) {
  char word[128];
  int used = 0;
  if (sscanf(reply, "%127s%n", word, &used) < 1) return 0;
  const char* digits = reply + used;
  char* end;
  // A count beyond the int range is held at its limit, never wrapped.
  long long n = strtoll(digits, &end, 10);
  // No mailbox holds fewer than no messages: a negative count is no count.
  if (end == digits || n < 0) return 0;
  *count = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  return 1;
}

// A reply other than "+OK", or one without what it must hold: QUIT, the session ends, and it is reported
// with the server's words.
static void OnRefusal(Session* s, const char* what, const char* reply) {
  char text[512];
  char line[REFUSAL_LINE_LIMIT + 1];
  // The server's words as safe text, cut on a character boundary.
  CopyPrintable(line, sizeof line, reply, strcspn(reply, "\r\n"));
  SessionLog(s, "send QUIT\r\n");
  // A courtesy: the session ends whether it leaves or not.
  if (s->Channel.Ready) ChannelSend(s, "QUIT\r\n", 6);
  else send(s->Socket, "QUIT\r\n", 6, 0);
  snprintf(text, sizeof text, *line ? "Error:  %s\n%s\n" : "Error:  %s\n%s", what, line);
  FailSession(s, text);
}

void ShowResultAndQuit(Session* s) {
  s->Step = 4;
  int serial = s->Serial;
  ShowCheckResult(s, s->StatCount);
  // A launch error box may have been open meanwhile: a newer check owns the session's socket
  // now, or the session has ended; either way this session has nothing more to send.
  if (!SessionStillOpen(s, serial)) return;
  SendCommand(s, "QUIT\r\n");
}

// Step 3: which messages are new, the result, then QUIT.
static void OnStatReply(Session* s, const char* reply) {
  if (!ScanStatCount(reply, &s->StatCount)) {
    // No count to show: the check ends in an error, and LastCount keeps the last real count.
    OnRefusal(s, "STAT reply without a message count.", reply);
    return;
  }
  s->StatOctets = ScanStatOctets(reply);
  BeginListing(s);
}

// The reply to STLS: TLS begins, or the server does not offer it and nothing more is sent.
static void OnStartTlsReply(Session* s, const char* reply) {
  s->StartTlsPending = 0;
  if (strncmp(reply, "+OK", 3) == 0) {
    StartSecureSession(s);
    return;
  }
  SessionLog(s, "send QUIT\r\n");
  send(s->Socket, "QUIT\r\n", 6, 0);
  FailSession(s, NoStartTlsText());
}

static bool SignsInWithToken(const Session* s) { return AccountOf(s).Auth == AUTH_OAUTH; }

// USER, or for a sign-in with a token CAPA, to learn the mechanisms (again after STLS: they may have changed).
static void SendUser(Session* s) {
  if (SignsInWithToken(s)) {
    s->SaslOffered = 0;
    SendCommand(s, "CAPA\r\n");
    return;
  }
  char command[4096];
  snprintf(command, sizeof command, "USER %s\r\n", AccountOf(s).User);
  SendCommand(s, command);
}

void ContinueAfterStartTls(Session* s) {
  // The server does not greet again after STLS (RFC 2595): the dialogue goes on from the greeting.
  s->Step = 1;
  SendUser(s);
}

// CAPA's list is read: AUTH with the mechanism it offers, the response to follow the server's "+"
// (always two steps: RFC 5034 caps a one-line AUTH at 255 bytes, and a token is longer).
static void SendAuth(Session* s) {
  if (const char* failure = BeginSaslSignIn(s, s->SaslOffered)) {
    OnRefusal(s, failure, "");
    return;
  }
  SaslMechanism mechanism = static_cast<SaslMechanism>(s->SaslMechanism);
  s->SaslStage = SASL_ASKED;
  s->Step = 2;
  char command[64];
  snprintf(command, sizeof command, "AUTH %s\r\n", SaslMechanismName(mechanism));
  SendCommand(s, command);
}

static void SendSaslResponse(Session* s) {
  SaslMechanism mechanism = static_cast<SaslMechanism>(s->SaslMechanism);
  std::string line = SessionSaslResponse(s);
  s->SaslStage = SASL_RESPONDED;
  line += "\r\n";
  char logged[32];
  snprintf(logged, sizeof logged, "(%s response)\r\n", SaslMechanismName(mechanism));
  SendLogged(s, line.data(), static_cast<int>(line.size()), logged);
  SecureZeroMemory(&line[0], line.size());
}

// A reply of the sign-in with a token (CAPA's list, "+" and the result); false for one the dialogue goes on with.
static bool OnSignInReply(Session* s, const char* reply) {
  if (s->SaslStage == SASL_LISTING) {
    if (strcmp(reply, ".\r\n") == 0 || strcmp(reply, ".\n") == 0) SendAuth(s);
    else s->SaslOffered |= SaslOffersOf(reply);
    return true;
  }
  if (s->Step == 1 && s->SaslStage == SASL_NONE) {
    // Without CAPA nothing says which mechanism the server takes.
    if (strncmp(reply, "+OK", 3) == 0) s->SaslStage = SASL_LISTING;
    else OnRefusal(s, kNoTokenSignIn, reply);
    return true;
  }
  bool challenge = reply[0] == '+' && (reply[1] == ' ' || reply[1] == '\r' || reply[1] == '\n');
  if (!challenge) {
    s->SaslStage = SASL_NONE;
    if (strncmp(reply, "+OK", 3) == 0) return false;
    OnRefusal(s, "Sign-in refused.", reply);
    return true;
  }
  if (s->SaslStage == SASL_ASKED) {
    SendSaslResponse(s);
  } else if (s->SaslStage == SASL_RESPONDED) {
    // A failure's challenge: the mechanism's answer, and the server then refuses.
    s->SaslStage = SASL_ANSWERED;
    char line[16];
    snprintf(line, sizeof line, "%s\r\n", SaslFailureAnswer(static_cast<SaslMechanism>(s->SaslMechanism)));
    SendCommand(s, line);
  } else {
    OnRefusal(s, "Sign-in refused.", reply);
  }
  return true;
}

// One complete reply line, CR LF included.
static void OnReply(Session* s, const char* reply) {
  char command[4096];
  int step = s->Step;

  if (s->StartTlsPending) {
    OnStartTlsReply(s, reply);
    return;
  }
  if (OnListingLine(s, reply)) return;
  if (SignsInWithToken(s) && (step == 1 || step == 2) && OnSignInReply(s, reply)) return;
  if (strncmp(reply, "+OK", 3) != 0) {
    if (step < 4) OnRefusal(s, kRefusals[step], reply);
    return;
  }
  // The added step: after the greeting, STLS before anything else.
  if (step == 0 && AccountOf(s).Security == SECURITY_STARTTLS && !s->Channel.Open) {
    s->StartTlsPending = 1;
    SendCommand(s, "STLS\r\n");
    return;
  }
  s->Step++;

  switch (step) {
    case 0:
      SendUser(s);
      break;
    case 1:
      snprintf(command, sizeof command, "PASS %s\r\n", AccountOf(s).Password);
      SendCommand(s, command);
      SecureZeroMemory(command, sizeof command);
      break;
    case 2:
      SendCommand(s, "STAT\r\n");
      break;
    case 3:
      OnStatReply(s, reply);
      break;
    case 4:
      if (s->Socket != INVALID_SOCKET) SessionLog(s, "Disconnecting\n");
      EndSession(s);
      break;
  }
}

void OnReceived(Session* s, const char* bytes, int length) {
  int serial = s->Serial;
  int secure = s->Channel.Open;
  for (int i = 0; i < length; ++i) {
    // A reply may have ended the session, or a box of it let a newer check begin: the rest is not theirs.
    if (!SessionStillOpen(s, serial)) return;
    // Clear text that came after the "+OK" to STLS is no part of the secure session.
    if (s->Channel.Open != secure) return;
    // A line longer than the buffer keeps its beginning; its line end still completes it.
    if (s->ReplyLength < static_cast<int>(sizeof s->Reply) - 1) s->Reply[s->ReplyLength++] = bytes[i];
    if (bytes[i] != '\n') continue;
    char reply[sizeof s->Reply];
    memcpy(reply, s->Reply, static_cast<size_t>(s->ReplyLength));
    reply[s->ReplyLength] = '\0';
    s->ReplyLength = 0;
    OnReply(s, reply);
  }
}

void OnFDRead(Session* s) {
  char buffer[4096];

  SessionLog(s, "OnFDRead\n");
  if (s->Socket == INVALID_SOCKET) return;
  if (s->Channel.Open) {
    OnSecureRead(s);
    return;
  }

  memset(buffer, 0, sizeof buffer);
  int received = recv(s->Socket, buffer, sizeof buffer - 1, 0);
  if (received == SOCKET_ERROR) {
    int error = WSAGetLastError();
    SessionLog(s, "recv error\n");
    if (error == WSAEWOULDBLOCK) {
      SessionLog(s, "recv WSAEWOULDBLOCK\n");
    } else {
      WSASetLastError(error);  // the log's file calls may have replaced it
      FailCheck(s, "recv error");
    }
    return;
  }
  LogReceived(s, buffer, received);
  SessionReceived(s, buffer, received);
}
