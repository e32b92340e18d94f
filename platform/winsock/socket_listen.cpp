// bind, listen, accept and getsockname: an IPv4 listener for the sign-in's loopback redirect.
//
// The address is Winsock's sockaddr_in (AF_INET only). accept answers WSAEWOULDBLOCK on a socket in
// async-select mode while nothing waits, re-enables FD_ACCEPT, and gives the new connection the
// listener's registration. Every descriptor is close-on-exec.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "winsock/winsock_internal.h"

namespace layer {
namespace {

// Null comes with the last error set: WSANOTINITIALISED before a startup, WSAENOTSOCK for an
// unknown handle. The table keeps ownership, so the pointer is good until the socket is removed.
SocketObject* StartedSocket(SOCKET s) { return SocketsStarted() ? FindSocket(s) : nullptr; }

// Checks the length before reading the family, so a short buffer is not read past its end. Port
// and address are in network byte order on both sides and are copied unswapped.
bool Ipv4Address(const w32::sockaddr* name, int nameLength, struct ::sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  if (!name || nameLength < static_cast<int>(sizeof(w32::sockaddr_in))) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  if (name->sa_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  const auto* given = reinterpret_cast<const w32::sockaddr_in*>(name);
  out->sin_family = AF_INET;
  out->sin_port = given->sin_port;
  out->sin_addr.s_addr = given->sin_addr.s_addr;
  return true;
}

// Writes a full sockaddr_in without checking for room; accept and getsockname check the caller's
// length beforehand.
void PutIpv4Address(const struct ::sockaddr_in& address, w32::sockaddr* name, int* nameLength) {
  w32::sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = address.sin_port;
  out.sin_addr.s_addr = address.sin_addr.s_addr;
  std::memcpy(name, &out, sizeof out);
  *nameLength = sizeof out;
}

}  // namespace
}  // namespace layer

namespace w32 {

// Port 0 lets the system choose a free port, which getsockname then tells.
int bind(SOCKET s, const struct sockaddr* name, int nameLength) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  struct ::sockaddr_in address;
  if (!layer::Ipv4Address(name, nameLength, &address)) return SOCKET_ERROR;
  if (::bind(socket->fd, reinterpret_cast<struct ::sockaddr*>(&address), sizeof address) != 0) {
    layer::SetLastErrorFromErrno();
    return SOCKET_ERROR;
  }
  return 0;
}

int listen(SOCKET s, int backlog) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (::listen(socket->fd, backlog) != 0) {
    layer::SetLastErrorFromErrno();
    return SOCKET_ERROR;
  }
  // Follows a successful ::listen, because it may enable the read notifier at once. WSAAsyncSelect
  // may come before or after, since both recompute what to watch.
  layer::ListenStarted(socket);
  return 0;
}

SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return INVALID_SOCKET;
  if (!socket->listening) {
    WSASetLastError(WSAEINVAL);
    return INVALID_SOCKET;
  }
  // Tested before accept4 takes a connection off the queue; a failure afterwards would lose that
  // connection.
  if (address && (!addressLength || *addressLength < static_cast<int>(sizeof(sockaddr_in)))) {
    WSASetLastError(WSAEFAULT);
    return INVALID_SOCKET;
  }
  struct ::sockaddr_in peer;
  socklen_t peerLength = sizeof peer;
  int fd;
  do {
    fd = ::accept4(socket->fd, reinterpret_cast<struct ::sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Saved because the notifier work in AcceptReenabled may change errno.
  int error = errno;
  // Done on failure too: after WSAEWOULDBLOCK the next connection must still post FD_ACCEPT. If
  // more are already waiting, the notifier fires again for them.
  layer::AcceptReenabled(socket);
  if (fd < 0) {
    WSASetLastError(layer::WsaErrorFromErrno(error));
    return INVALID_SOCKET;
  }
  SOCKET accepted = layer::AddSocket(fd);
  // The new entry does not move the listener's object, as the table holds pointers, so `socket` is
  // still valid here. The new descriptor does not take O_NONBLOCK from the listener;
  // InheritSelection sets it if events are registered.
  layer::InheritSelection(layer::FindSocket(accepted), socket);
  if (address) layer::PutIpv4Address(peer, address, addressLength);
  return accepted;
}

int getsockname(SOCKET s, struct sockaddr* name, int* nameLength) {
  layer::SocketObject* socket = layer::StartedSocket(s);
  if (!socket) return SOCKET_ERROR;
  // *nameLength is the room on entry and becomes the size written on success.
  if (!name || !nameLength || *nameLength < static_cast<int>(sizeof(sockaddr_in))) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  struct ::sockaddr_in address;
  socklen_t length = sizeof address;
  if (::getsockname(socket->fd, reinterpret_cast<struct ::sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    WSASetLastError(address.sin_family != AF_INET ? WSAEAFNOSUPPORT : layer::WsaErrorFromErrno(errno));
    return SOCKET_ERROR;
  }
  layer::PutIpv4Address(address, name, nameLength);
  return 0;
}

}  // namespace w32
