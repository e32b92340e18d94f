// The socket event router and the connect and close events of a session.
#include "app/app_state.h"
#include "check/check.h"
#include "check/imap_dialogue.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"

// The session whose connection the socket is; null for a socket no session holds any more.
static Session* SessionOfSocket(SOCKET socket) {
  if (socket == INVALID_SOCKET) return nullptr;
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Socket == socket) return &App.Sessions[i];
  return nullptr;
}

bool OnSocket(WPARAM wParam, LPARAM lParam) {
  SOCKET socket = (SOCKET)wParam;
  int event = WSAGETSELECTEVENT(lParam);
  int error = WSAGETSELECTERROR(lParam);

  if (event != FD_READ && event != FD_CONNECT && event != FD_CLOSE) return false;
  // Events still queued for a socket that is no longer a session's (an ended or
  // replaced session) must not act on the session that holds the socket now.
  Session* s = SessionOfSocket(socket);
  if (!s) return true;

  switch (event) {
    case FD_READ: OnFDRead(s); break;
    case FD_CONNECT: OnFDConnect(s, error); break;
    case FD_CLOSE: OnFDClose(s, error); break;
  }
  return true;
}

void SessionReceived(Session* s, const char* bytes, int length) {
  if (SessionIsImap(s)) ImapReceived(s, bytes, length);
  else OnReceived(s, bytes, length);
}

void OnFDConnect(Session* s, int error) {
  if (error != 0) {
    // The report shows the connect's own error (a refusal gives 10061), not whatever the library last held.
    WSASetLastError(error);
    AddressFailed(s, "Failed connect.");
    return;
  }
  SessionLog(s, "Connected.\n");
  if (AccountOf(s).Security == SECURITY_TLS) StartSecureSession(s);
}

void OnFDClose(Session* s, int error) {
  if (s->Socket == INVALID_SOCKET) return;
  if (error != 0) SessionLog(s, "Reset.\n");
  else SessionLog(s, "Server did a graceful close.\n");
  SessionLog(s, "Closing socket\n");
  // Once the result is shown only QUIT's reply was missing; before it, the check has failed and the face must say so.
  if (OnlyGoodbyeLeft(s)) {
    EndSession(s);
  } else if (error != 0) {
    WSASetLastError(error);
    FailCheck(s, "Connection reset by the server.");
  } else {
    FailSession(s, "Error:  The server closed the connection.\n");
  }
}
