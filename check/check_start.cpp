// StartCheck, SendCommand and EndSession: the session socket from its creation to its close.
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/tray_faces.h"
#include "check/check.h"
#include "config/activity_log.h"
#include "report/reports.h"
#include "report/security_errors.h"

static void DropSessionSocket() {
  closesocket(App.SessionSocket);
  App.SessionSocket = INVALID_SOCKET;
}

void StartCheck() {
  struct sockaddr_in address;

  // A check while a session is still open (a stalled server) replaces that session,
  // so no socket is left behind and no reply of the old one drives the new one.
  if (App.SessionSocket != INVALID_SOCKET) EndSession();

  SetTrayState(IconChecking, "Connecting to POP");
  // The dialogue does not speak TLS yet: a check that asks for it stops here, so that nothing
  // (USER and PASS least of all) goes out in clear to a server the user meant to reach securely.
  if (App.settings.Security != SECURITY_NONE) {
    ReportSecurityError(SEC_E_UNSUPPORTED_FUNCTION);
    return;
  }
  if (!App.SocketsReady) InitSockets();

  App.SessionSocket = socket(AF_INET, SOCK_STREAM, 0);
  if (App.SessionSocket == INVALID_SOCKET) {
    ReportNetError("Can't create socket");
    return;
  }

  LogPrintf("Resolve host name %s:%d\n", App.settings.POPAddress, App.settings.Port);
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)App.settings.Port);
  address.sin_addr.s_addr = inet_addr(App.settings.POPAddress);
  if (address.sin_addr.s_addr == INADDR_NONE) {
    struct hostent* host = gethostbyname(App.settings.POPAddress);
    if (!host) {
      ReportNetError("Can't resolve host address");
      DropSessionSocket();
      CleanupSockets();  // the next check starts the library again
      return;
    }
    memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
  }

  if (WSAAsyncSelect(App.SessionSocket, App.MainWindow, WM_SOCKET, FD_READ | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR) {
    ReportNetError("Error on WSAAsyncSelect");
    DropSessionSocket();
    return;
  }

  LogPrintf("connect\n");
  if (connect(App.SessionSocket, (struct sockaddr*)&address, sizeof address) == 0 ||
      WSAGetLastError() == WSAEWOULDBLOCK) {
    LogPrintf("Wait for FD_CONNECT\n");
    return;
  }
  ReportNetError("Error on connect");
  DropSessionSocket();
}

void SendCommand(const char* text) {
  int length = (int)strlen(text);

  // Only the command word and the line end of PASS: nothing of the password, whatever it holds.
  if (strncmp(text, "PASS ", 5) == 0) {
    LogPrintf("send PASS\r\n");
  } else {
    LogPrintf("send %s", text);
  }

  if (send(App.SessionSocket, text, length, 0) < length) {
    ReportNetError("Not all data sent!");
    LogPrintf("Disconnecting\n");
    int closed = closesocket(App.SessionSocket);
    App.SessionSocket = INVALID_SOCKET;
    App.SessionStep = 0;
    if (closed == SOCKET_ERROR) {
      ReportNetError("Couldn't send");
      LogPrintf("Disconnecting\n");
    }
  }
}

void EndSession() {
  if (App.SessionSocket != INVALID_SOCKET) closesocket(App.SessionSocket);
  App.SessionSocket = INVALID_SOCKET;
  App.SessionStep = 0;
}
