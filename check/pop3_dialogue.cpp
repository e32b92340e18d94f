// OnFDRead: the POP3 step machine, one step per "+OK" reply, and the STAT reply's count.
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_result.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"
#include "report/reports.h"

int ScanStatCount(const char* reply, int* count) {
  char word[128];
  int octets;
  return sscanf(reply, "%127s%d%d", word, count, &octets) >= 2;
}

// Step 3: the result first, then QUIT.
static void OnStatReply(const char* reply) {
  int count;
  if (!ScanStatCount(reply, &count)) {
    // No count to show: the face keeps saying "checking", LastCount keeps the last real count.
    LogPrintf("STAT reply without a message count\n");
    SendCommand("QUIT\r\n");
    return;
  }
  SOCKET session = App.SessionSocket;
  ShowCheckResult(count);
  // A check started while a launch error box was open owns the session now; this QUIT is not its.
  if (App.SessionSocket != session && App.SessionSocket != INVALID_SOCKET) return;
  SendCommand("QUIT\r\n");
}

void OnFDRead(SOCKET socket) {
  char buffer[4096];
  char command[4096];

  LogPrintf("OnFDRead\n");
  if (App.SessionSocket == INVALID_SOCKET) return;

  memset(buffer, 0, sizeof buffer);
  if (recv(socket, buffer, sizeof buffer - 1, 0) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    LogPrintf("recv error\n");
    if (error == WSAEWOULDBLOCK) {
      LogPrintf("recv WSAEWOULDBLOCK\n");
    } else {
      WSASetLastError(error);  // the log's file calls may have replaced it
      ReportNetError("recv error");
    }
    return;
  }
  LogPrintf("recv: %s", buffer);

  if (strncmp(buffer, "+OK", 3) != 0) return;
  int step = App.SessionStep;
  App.SessionStep++;

  switch (step) {
    case 0:
      snprintf(command, sizeof command, "USER %s\r\n", App.settings.User);
      SendCommand(command);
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
      OnStatReply(buffer);
      break;
    case 4:
      if (App.SessionSocket != INVALID_SOCKET) LogPrintf("Disconnecting\n");
      EndSession();
      break;
  }
}
