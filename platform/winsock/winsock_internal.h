// The socket library's shared state: the started flag, the table of open sockets and the error mapping.
#pragma once
#include <memory>

#include "internal.h"

class QSocketNotifier;

namespace layer {

// One open socket. Handles are never reused, so an event still queued for a
// closed socket can never be taken for one opened later on the same descriptor.
struct SocketObject {
  SocketObject();
  ~SocketObject();
  SocketObject(const SocketObject&) = delete;
  SocketObject& operator=(const SocketObject&) = delete;

  int fd = -1;
  SOCKET handle = INVALID_SOCKET;
  // WSAAsyncSelect registration; events 0 while not registered.
  HWND hwnd = nullptr;
  UINT msg = 0;
  LONG events = 0;
  bool connecting = false;  // a connect is under way; FD_CONNECT is due
  bool connected = false;
  bool readPosted = false;  // FD_READ posted; no other until recv
  bool closePosted = false; // FD_CLOSE posted; nothing follows it
  bool listening = false;   // listen was called: readiness means a connection waits
  bool acceptPosted = false; // FD_ACCEPT posted; no other until accept
  std::unique_ptr<QSocketNotifier> readNotifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;
};

// False (and WSANOTINITIALISED as the last error) before WSAStartup.
bool SocketsStarted();
// The open socket behind a handle, or nullptr with WSAENOTSOCK as the last error.
SocketObject* FindSocket(SOCKET s);
SOCKET AddSocket(int fd);
// Closes the descriptor and forgets the socket; its queued messages stay queued, as in Win32.
void RemoveSocket(SOCKET s);

int WsaErrorFromErrno(int error);
int WsaErrorFromResolver(int error);
void SetLastErrorFromErrno();

// Async selection (socket_async_select.cpp): called when the socket's state changes.
void ConnectStarted(SocketObject* socket);          // connect in progress: FD_CONNECT when it completes
void ConnectCompletedAtOnce(SocketObject* socket, int wsaError);
void ReadReenabled(SocketObject* socket);           // recv was called
void ListenStarted(SocketObject* socket);           // listen was called: FD_ACCEPT while one waits
void AcceptReenabled(SocketObject* socket);         // accept was called
// An accepted connection takes its listener's registration.
void InheritSelection(SocketObject* accepted, const SocketObject* listener);

}  // namespace layer
