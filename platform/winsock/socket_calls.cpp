// socket, connect, send, recv and closesocket on POSIX TCP sockets.
//
// Stream sockets of both families (the system's AF_INET and AF_INET6, as getaddrinfo
// answers them), every descriptor close-on-exec. send never raises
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

// The program's address as the system's: an IPv4 one in Winsock's layout, or one of getaddrinfo's answers.
bool SystemAddress(const w32::sockaddr* name, int nameLength, struct ::sockaddr_storage* out, socklen_t* length) {
  std::memset(out, 0, sizeof *out);
  if (name && name->sa_family == AF_INET && nameLength >= static_cast<int>(sizeof(w32::sockaddr_in))) {
    const auto* target = reinterpret_cast<const w32::sockaddr_in*>(name);
    auto* address = reinterpret_cast<struct ::sockaddr_in*>(out);
    address->sin_family = AF_INET;
    address->sin_port = target->sin_port;
    address->sin_addr.s_addr = target->sin_addr.s_addr;
    *length = sizeof *address;
    return true;
  }
  if (name && name->sa_family == AF_INET6 && nameLength >= static_cast<int>(sizeof(struct ::sockaddr_in6))) {
    std::memcpy(out, name, sizeof(struct ::sockaddr_in6));
    *length = sizeof(struct ::sockaddr_in6);
    return true;
  }
  WSASetLastError(!name || nameLength < static_cast<int>(sizeof(w32::sockaddr_in)) ? WSAEFAULT : WSAEAFNOSUPPORT);
  return false;
}

}  // namespace
}  // namespace layer

namespace w32 {

SOCKET socket(int af, int type, int protocol) {
  if (!layer::SocketsStarted()) return INVALID_SOCKET;
  if (af != AF_INET && af != AF_INET6) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    layer::SetLastErrorFromErrno();
    return INVALID_SOCKET;
  }
  return layer::AddSocket(fd);
}

int connect(SOCKET s, const struct sockaddr* name, int nameLength) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  struct ::sockaddr_storage address;
  socklen_t addressLength = 0;
  if (!layer::SystemAddress(name, nameLength, &address, &addressLength)) return SOCKET_ERROR;
  if (socket->connecting) {
    WSASetLastError(WSAEALREADY);
    return SOCKET_ERROR;
  }
  int result;
  do {
    result = ::connect(socket->fd, reinterpret_cast<struct ::sockaddr*>(&address), addressLength);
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
