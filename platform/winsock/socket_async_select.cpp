// WSAAsyncSelect: a socket's readiness, watched by QSocketNotifier, posted as Winsock's events.
//
// The rules the program relies on:
// - FD_CONNECT once, when the connect completes, with its error in the high word.
// - FD_READ when data waits; after it is posted, no other until recv is called.
// - FD_CLOSE once, after the data has been read, when the peer closes (error 0)
//   or resets (WSAECONNRESET); a reset is never posted as a read.
// - FD_ACCEPT when a connection waits on a listening socket; no other until accept.
// - Nothing after closesocket. Messages already queued stay queued, as in Win32.
// Readiness is level-triggered, so a notifier is kept disabled whenever the
// next event is not yet due, rather than being told again and again.
#include <fcntl.h>
#include <sys/socket.h>

#include <QSocketNotifier>
#include <cerrno>

#include "winsock/winsock_internal.h"

namespace layer {
namespace {

void Post(SocketObject* socket, LONG event, int error) {
  if (socket->events & event) {
    w32::PostMessageA(socket->hwnd, socket->msg, socket->handle, WSAMAKESELECTREPLY(event, error));
  }
}

void Update(SocketObject* socket);

void OnWritable(SocketObject* socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  socket->connecting = false;
  if (error == ECONNRESET) {
    // The peer accepted and reset before we looked: the connect itself succeeded.
    Post(socket, FD_CONNECT, 0);
    socket->closePosted = true;
    Post(socket, FD_CLOSE, WSAECONNRESET);
    Update(socket);
    return;
  }
  socket->connected = error == 0;
  Post(socket, FD_CONNECT, WsaErrorFromErrno(error));
  Update(socket);
}

void OnReadable(SocketObject* socket) {
  if (socket->listening) {
    socket->acceptPosted = true;
    Post(socket, FD_ACCEPT, 0);
    Update(socket);
    return;
  }
  char byte;
  ssize_t n = ::recv(socket->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    socket->readPosted = true;
    Post(socket, FD_READ, 0);
  } else if (n == 0) {
    socket->closePosted = true;
    Post(socket, FD_CLOSE, 0);
  } else if (errno != EAGAIN && errno != EINTR) {
    socket->closePosted = true;
    Post(socket, FD_CLOSE, WsaErrorFromErrno(errno));
  }
  Update(socket);
}

QSocketNotifier* Notifier(std::unique_ptr<QSocketNotifier>& slot, SocketObject* socket, QSocketNotifier::Type type) {
  if (!slot) {
    slot = std::make_unique<QSocketNotifier>(socket->fd, type);
    slot->setEnabled(false);
    if (type == QSocketNotifier::Read) {
      QObject::connect(slot.get(), &QSocketNotifier::activated, [socket] { OnReadable(socket); });
    } else {
      QObject::connect(slot.get(), &QSocketNotifier::activated, [socket] { OnWritable(socket); });
    }
  }
  return slot.get();
}

void Enable(std::unique_ptr<QSocketNotifier>& slot, SocketObject* socket, QSocketNotifier::Type type, bool on) {
  if (on) Notifier(slot, socket, type)->setEnabled(true);
  else if (slot) slot->setEnabled(false);
}

void Update(SocketObject* socket) {
  bool watching = socket->events != 0;
  Enable(socket->writeNotifier, socket, QSocketNotifier::Write, watching && socket->connecting);
  bool readDue = socket->listening ? !socket->acceptPosted && (socket->events & FD_ACCEPT)
                                   : socket->connected && !socket->readPosted && !socket->closePosted;
  Enable(socket->readNotifier, socket, QSocketNotifier::Read, watching && readDue);
}

}  // namespace

void ConnectStarted(SocketObject* socket) {
  socket->connecting = true;
  Update(socket);
}

void ConnectCompletedAtOnce(SocketObject* socket, int wsaError) {
  socket->connecting = false;
  socket->connected = wsaError == 0;
  Post(socket, FD_CONNECT, wsaError);
  Update(socket);
}

void ReadReenabled(SocketObject* socket) {
  socket->readPosted = false;
  Update(socket);
}

void ListenStarted(SocketObject* socket) {
  socket->listening = true;
  Update(socket);
}

void AcceptReenabled(SocketObject* socket) {
  socket->acceptPosted = false;
  Update(socket);
}

void InheritSelection(SocketObject* accepted, const SocketObject* listener) {
  accepted->connected = true;
  if (listener->events == 0) return;
  int flags = fcntl(accepted->fd, F_GETFL);
  if (flags >= 0) fcntl(accepted->fd, F_SETFL, flags | O_NONBLOCK);
  accepted->hwnd = listener->hwnd;
  accepted->msg = listener->msg;
  accepted->events = listener->events;
  Update(accepted);
}

}  // namespace layer

namespace w32 {

int WSAAsyncSelect(SOCKET s, HWND hwnd, u_int msg, LONG events) {
  if (!layer::SocketsStarted()) return SOCKET_ERROR;
  layer::SocketObject* socket = layer::FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (events != 0 && !IsWindow(hwnd)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int flags = fcntl(socket->fd, F_GETFL);
  if (flags < 0 || fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    layer::SetLastErrorFromErrno();
    return SOCKET_ERROR;
  }
  socket->hwnd = hwnd;
  socket->msg = msg;
  socket->events = events;
  socket->readPosted = false;  // a new registration reports data already waiting
  layer::Update(socket);
  return 0;
}

}  // namespace w32
