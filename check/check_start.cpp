// StartCheck, the connect to the server's addresses in turn, SendCommand, EndSession and the deadline.
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/tray_faces.h"
#include "check/check.h"
#include "check/server_lookup.h"
#include "config/activity_log.h"
#include "report/reports.h"
#include "report/security_errors.h"

static void DropSessionSocket() {
  int error = WSAGetLastError();
  closesocket(App.SessionSocket);
  App.SessionSocket = INVALID_SOCKET;
  WSASetLastError(error);
}

// A line break would end the command early and let the rest go out as a command of its own.
static bool CredentialsHoldLineBreak() {
  return strpbrk(App.settings.User, "\r\n") != NULL || strpbrk(App.settings.Password, "\r\n") != NULL;
}

void StartCheck() {
  // A check while a session is still open (a stalled server) replaces that session,
  // so no socket is left behind and no reply of the old one drives the new one.
  EndSession();
  App.CheckSerial++;

  SetTrayState(IconChecking, "Connecting to POP");
  App.DeadlineTimer = SetTimer(App.MainWindow, ID_TIMER_DEADLINE, static_cast<UINT>(App.CheckDeadlineMs), NULL);
  if (CredentialsHoldLineBreak()) {
    FailCheckWithText("Error:  User name or password holds a line break.\n");
    return;
  }
  if (App.PasswordUnreadable == PASSWORD_KEYRING_LOCKED) ReadPassword();  // unlocked since?
  if (App.PasswordUnreadable == PASSWORD_KEYRING_LOCKED) {
    FailCheckWithText("Error:  The keyring is locked; unlock it and check again.\n");
    return;
  }
  if (App.PasswordUnreadable) {
    FailCheckWithText("Error:  The stored password cannot be read; enter it again in Settings.\n");
    return;
  }
  if (!App.SocketsReady) InitSockets();
  if (!App.SocketsReady) {
    WSASetLastError(WSANOTINITIALISED);
    FailCheck("Can't create socket");
    return;
  }

  LogPrintf("Resolve host name %s:%d\n", App.settings.POPAddress, App.settings.Port);
  LookUpServer();
}

// Starts the connect to one address; returns the failed step, or NULL while FD_CONNECT is awaited.
static const char* ConnectTo(struct addrinfo* address) {
  App.SessionSocket = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (App.SessionSocket == INVALID_SOCKET) return "Can't create socket";
  if (WSAAsyncSelect(App.SessionSocket, App.MainWindow, WM_SOCKET, FD_READ | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR) {
    DropSessionSocket();
    return "Error on WSAAsyncSelect";
  }
  // The port sits at the same place in the address records of both families.
  reinterpret_cast<struct sockaddr_in*>(address->ai_addr)->sin_port = htons(static_cast<u_short>(App.settings.Port));
  LogPrintf("connect\n");
  if (connect(App.SessionSocket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0 ||
      WSAGetLastError() == WSAEWOULDBLOCK) {
    LogPrintf("Wait for FD_CONNECT\n");
    return NULL;
  }
  DropSessionSocket();
  return "Error on connect";
}

// Logs the failure of the address being tried; the last error is kept for the report.
static void LogAddressFailure(const char* what) {
  int error = WSAGetLastError();
  char text[NI_MAXHOST];
  if (getnameinfo(App.Address->ai_addr, static_cast<int>(App.Address->ai_addrlen), text, sizeof text, NULL, 0,
                  NI_NUMERICHOST) != 0) {
    snprintf(text, sizeof text, "?");
  }
  LogPrintf("Address %s: %s WSA Error: %d\n", text, what, error);
  WSASetLastError(error);
}

void ConnectServerAddress() {
  const char* failure = ConnectTo(App.Address);
  if (failure) AddressFailed(failure);
}

void AddressFailed(const char* what) {
  if (App.Address) LogAddressFailure(what);
  if (App.SessionSocket != INVALID_SOCKET) DropSessionSocket();
  if (App.Address && App.Address->ai_next) {
    App.Address = App.Address->ai_next;
    ConnectServerAddress();
    return;
  }
  FailCheck(what);
}

void OnCheckDeadline() {
  // The result is shown and only the reply to QUIT is missing: nothing failed that the user needs to know.
  if (App.SessionStep >= 4) {
    LogPrintf("Closing socket\n");
    EndSession();
    return;
  }
  WSASetLastError(WSAETIMEDOUT);
  FailCheck("No answer from the server.");
}

// With security asked for, only STLS and QUIT may go out before the channel stands.
static bool MayGoInClear(const char* text) {
  return App.settings.Security == SECURITY_NONE || strcmp(text, "STLS\r\n") == 0 || strcmp(text, "QUIT\r\n") == 0;
}

void SendCommand(const char* text) {
  int length = (int)strlen(text);

  if (!App.Channel.Ready && !MayGoInClear(text)) {
    EndSession();
    ReportSecurityError(SEC_E_INTERNAL_ERROR);
    return;
  }

  // Only the command word and the line end of PASS: nothing of the password, whatever it holds.
  if (strncmp(text, "PASS ", 5) == 0) {
    LogPrintf("send PASS\r\n");
  } else {
    LogPrintf("send %s", text);
  }

  int sent = App.Channel.Ready ? ChannelSend(text, length) : send(App.SessionSocket, text, length, 0);
  if (sent < length) {
    ReportNetError("Not all data sent!");
    LogPrintf("Disconnecting\n");
    int closed = closesocket(App.SessionSocket);
    App.SessionSocket = INVALID_SOCKET;
    EndSession();
    if (closed == SOCKET_ERROR) {
      ReportNetError("Couldn't send");
      LogPrintf("Disconnecting\n");
    }
  }
}

void EndSession() {
  ChannelClose();  // its close notify goes out while the socket is still open
  App.StartTlsPending = 0;
  if (App.SessionSocket != INVALID_SOCKET) closesocket(App.SessionSocket);
  App.SessionSocket = INVALID_SOCKET;
  App.SessionStep = 0;
  App.ReplyLength = 0;
  App.Resolving = 0;  // a look-up still under way now answers a check that is over
  if (App.Addresses) freeaddrinfo(App.Addresses);
  App.Addresses = NULL;
  App.Address = NULL;
  if (App.DeadlineTimer != 0) {
    KillTimer(App.MainWindow, App.DeadlineTimer);
    App.DeadlineTimer = 0;
  }
}

// The session ends before the report, whose box runs a nested loop: no event of it acts meanwhile.
void FailCheck(const char* what) {
  int error = WSAGetLastError();
  EndSession();
  WSASetLastError(error);
  ReportNetError(what);
}

void FailCheckWithText(const char* text) {
  EndSession();
  ReportCheckError(text);
}
