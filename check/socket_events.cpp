// The socket event router and the connect and close events of the session.
#include "app/app_state.h"
#include "check/check.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"
#include "report/reports.h"

bool OnSocket(WPARAM wParam, LPARAM lParam) {
  SOCKET socket = (SOCKET)wParam;
  int event = WSAGETSELECTEVENT(lParam);
  int error = WSAGETSELECTERROR(lParam);

  if (event != FD_READ && event != FD_CONNECT && event != FD_CLOSE) return false;
  // Events still queued for a socket that is no longer the session's (an ended or
  // replaced session) must not act on the session that holds SessionSocket now.
  if (socket != App.SessionSocket) return true;

  switch (event) {
    case FD_READ: OnFDRead(socket); break;
    case FD_CONNECT: OnFDConnect(error); break;
    case FD_CLOSE: OnFDClose(error); break;
  }
  return true;
}

void OnFDConnect(int error) {
  if (error != 0) {
    // The report shows the connect's own error (a refusal gives 10061), not whatever the library last held.
    WSASetLastError(error);
    AddressFailed("Failed connect.");
    return;
  }
  LogPrintf("Connected.\n");
  if (App.settings.Security == SECURITY_TLS) StartSecureSession();
}

void OnFDClose(int error) {
  if (App.SessionSocket == INVALID_SOCKET) return;
  if (error != 0) LogPrintf("Reset.\n");
  else LogPrintf("Server did a graceful close.\n");
  LogPrintf("Closing socket\n");
  // Once the result is shown only QUIT's reply was missing; before it, the check has failed and the face must say so.
  if (App.SessionStep >= 4) {
    EndSession();
  } else if (error != 0) {
    WSASetLastError(error);
    FailCheck("Connection reset by the server.");
  } else {
    FailCheckWithText("Error:  The server closed the connection.\n");
  }
}
