// socket, connect, send, recv and closesocket on POSIX TCP sockets.
//
// IPv4 stream sockets only, every descriptor close-on-exec. send never raises
// SIGPIPE. A connect on a socket in async-select mode answers WSAEWOULDBLOCK
// and reports its outcome through FD_CONNECT, a refusal included, as Winsock
// does; recv re-enables FD_READ.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "winsock/winsock_internal.h"

namespace layer {
namespace {

// Failures that Winsock learns from the network, and so reports through FD_CONNECT.
bool IsNetworkOutcome(int error) { return error == ECONNREFUSED || error == ETIMEDOUT || error == EHOSTUNREACH; }

SocketObject* StartedSocket(SOCKET s) { return SocketsStarted() ? FindSocket(s) : nullptr; }

}  // namespace
}  // namespace layer

namespace w32 {

SOCKET socket(int af, int type, int protocol) {
  if (!layer::SocketsStarted()) return INVALID_SOCKET;
  if (af != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    layer::SetLastErrorFromErrno();
    return INVALID_SOCKET;
  }
  return layer::AddSocket(fd);
}

int connect(SOCKET s, const struct sockaddr* name, int nameLength) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (!name || nameLength < static_cast<int>(sizeof(w32::sockaddr_in))) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  const auto* target = reinterpret_cast<const w32::sockaddr_in*>(name);
  if (target->sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
  }
  if (socket->connecting) {
    WSASetLastError(WSAEALREADY);
    return SOCKET_ERROR;
  }
  struct ::sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = target->sin_port;
  address.sin_addr.s_addr = target->sin_addr.s_addr;
  int result;
  do {
    result = ::connect(socket->fd, reinterpret_cast<struct ::sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR && socket->events == 0);
  bool async = socket->events != 0;
  if (result == 0) {
    if (async) layer::ConnectCompletedAtOnce(socket, 0);
    else socket->connected = true;
    return 0;
  }
  int error = errno;
  if (async && (error == EINPROGRESS || error == EINTR)) {
    layer::ConnectStarted(socket);
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  if (async && layer::IsNetworkOutcome(error)) {
    layer::ConnectCompletedAtOnce(socket, layer::WsaErrorFromErrno(error));
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  WSASetLastError(layer::WsaErrorFromErrno(error));
  return SOCKET_ERROR;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  ssize_t sent;
  do {
    sent = ::send(socket->fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | (flags & MSG_OOB));
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    layer::SetLastErrorFromErrno();
    return SOCKET_ERROR;
  }
  return static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  ssize_t got;
  do {
    got = ::recv(socket->fd, buffer, static_cast<size_t>(length), flags & (MSG_PEEK | MSG_OOB));
  } while (got < 0 && errno == EINTR);
  int error = errno;
  layer::ReadReenabled(socket);
  if (got < 0) {
    WSASetLastError(layer::WsaErrorFromErrno(error));
    return SOCKET_ERROR;
  }
  return static_cast<int>(got);
}

int closesocket(SOCKET s) {
  if (!layer::StartedSocket(s)) return SOCKET_ERROR;
  layer::RemoveSocket(s);
  return 0;
}

}  // namespace w32
