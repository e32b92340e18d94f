// OnFDRead and the POP3 step machine: replies gathered into whole lines, one step per "+OK" line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_result.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"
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

int ScanStatCount(const char* reply, int* count) {
  char word[128];
  int used = 0;
  if (sscanf(reply, "%127s%n", word, &used) < 1) return 0;
  const char* digits = reply + used;
  char* end;
  // A count beyond the int range is held at its limit, never wrapped.
  long long n = strtoll(digits, &end, 10);
  if (end == digits) return 0;
  *count = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  return 1;
}

// A reply other than "+OK", or one without what it must hold: QUIT, the session ends, and it is reported
// with the server's words.
static void OnRefusal(const char* what, const char* reply) {
  char text[512];
  size_t length = strcspn(reply, "\r\n");
  if (length > REFUSAL_LINE_LIMIT) length = REFUSAL_LINE_LIMIT;
  LogPrintf("send QUIT\r\n");
  // A courtesy: the session ends whether it leaves or not.
  if (App.Channel.Ready) ChannelSend("QUIT\r\n", 6);
  else send(App.SessionSocket, "QUIT\r\n", 6, 0);
  EndSession();
  snprintf(text, sizeof text, "Error:  %s\n%.*s\n", what, static_cast<int>(length), reply);
  ReportCheckError(text);
}

// Step 3: the result first, then QUIT.
static void OnStatReply(const char* reply) {
  int count;
  if (!ScanStatCount(reply, &count)) {
    // No count to show: the check ends in an error, and LastCount keeps the last real count.
    OnRefusal("STAT reply without a message count.", reply);
    return;
  }
  int serial = App.CheckSerial;
  ShowCheckResult(count);
  // A launch error box may have been open meanwhile: a newer check owns the face and the socket
  // now, or the session has ended; either way this session has nothing more to send.
  if (App.CheckSerial != serial || App.SessionSocket == INVALID_SOCKET) return;
  SendCommand("QUIT\r\n");
}

// The reply to STLS: TLS begins, or the server does not offer it and nothing more is sent.
static void OnStartTlsReply(const char* reply) {
  App.StartTlsPending = 0;
  if (strncmp(reply, "+OK", 3) == 0) {
    StartSecureSession();
    return;
  }
  LogPrintf("send QUIT\r\n");
  send(App.SessionSocket, "QUIT\r\n", 6, 0);
  EndSession();
  ReportNoStartTls();
}

static void SendUser() {
  char command[4096];
  snprintf(command, sizeof command, "USER %s\r\n", App.settings.User);
  SendCommand(command);
}

void ContinueAfterStartTls() {
  // The server does not greet again after STLS (RFC 2595): the dialogue goes on from the greeting.
  App.SessionStep = 1;
  SendUser();
}

// One complete reply line, CR LF included.
static void OnReply(const char* reply) {
  char command[4096];
  int step = App.SessionStep;

  if (App.StartTlsPending) {
    OnStartTlsReply(reply);
    return;
  }
  if (strncmp(reply, "+OK", 3) != 0) {
    if (step < 4) OnRefusal(kRefusals[step], reply);
    return;
  }
  // The added step: after the greeting, STLS before anything else.
  if (step == 0 && App.settings.Security == SECURITY_STARTTLS && !App.Channel.Open) {
    App.StartTlsPending = 1;
    SendCommand("STLS\r\n");
    return;
  }
  App.SessionStep++;

  switch (step) {
    case 0:
      SendUser();
      break;
    case 1:
      snprintf(command, sizeof command, "PASS %s\r\n", App.settings.Password);
      SendCommand(command);
      SecureZeroMemory(command, sizeof command);
      break;
    case 2:
      SendCommand("STAT\r\n");
      break;
    case 3:
      OnStatReply(reply);
      break;
    case 4:
      if (App.SessionSocket != INVALID_SOCKET) LogPrintf("Disconnecting\n");
      EndSession();
      break;
  }
}

void OnReceived(const char* bytes, int length) {
  int serial = App.CheckSerial;
  int secure = App.Channel.Open;
  for (int i = 0; i < length; ++i) {
    // A reply may have ended the session, or a box of it let a newer check begin: the rest is not theirs.
    if (App.SessionSocket == INVALID_SOCKET || App.CheckSerial != serial) return;
    // Clear text that came after the "+OK" to STLS is no part of the secure session.
    if (App.Channel.Open != secure) return;
    // A line longer than the buffer keeps its beginning; its line end still completes it.
    if (App.ReplyLength < static_cast<int>(sizeof App.Reply) - 1) App.Reply[App.ReplyLength++] = bytes[i];
    if (bytes[i] != '\n') continue;
    char reply[sizeof App.Reply];
    memcpy(reply, App.Reply, static_cast<size_t>(App.ReplyLength));
    reply[App.ReplyLength] = '\0';
    App.ReplyLength = 0;
    OnReply(reply);
  }
}

void OnFDRead(SOCKET socket) {
  char buffer[4096];

  LogPrintf("OnFDRead\n");
  if (App.SessionSocket == INVALID_SOCKET) return;
  if (App.Channel.Open) {
    OnSecureRead(socket);
    return;
  }

  memset(buffer, 0, sizeof buffer);
  int received = recv(socket, buffer, sizeof buffer - 1, 0);
  if (received == SOCKET_ERROR) {
    int error = WSAGetLastError();
    LogPrintf("recv error\n");
    if (error == WSAEWOULDBLOCK) {
      LogPrintf("recv WSAEWOULDBLOCK\n");
    } else {
      WSASetLastError(error);  // the log's file calls may have replaced it
      FailCheck("recv error");
    }
    return;
  }
  LogPrintf("recv: %s", buffer);
  OnReceived(buffer, received);
}
