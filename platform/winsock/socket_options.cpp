// WSAIoctl: the keep-alive control on POSIX TCP sockets.
//
// SIO_KEEPALIVE_VALS turns keep-alives on or off; its times, given in milliseconds, become whole
// seconds (at least one) of the socket's idle time and probe interval. The probe count stays the system's.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "testing.h"
#include "winsock/winsock_internal.h"

namespace {

int Seconds(w32::u_long ms) {
  w32::u_long seconds = ms / 1000;
  if (seconds < 1) return 1;
  return seconds > 32767 ? 32767 : static_cast<int>(seconds);  // the system's limit for both
}

}  // namespace

namespace w32 {

int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inSize, void*, DWORD, DWORD* returned, void* overlapped,
             void* completion) {
  if (!layer::SocketsStarted()) return SOCKET_ERROR;
  layer::SocketObject* socket = layer::FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (code != SIO_KEEPALIVE_VALS || overlapped || completion) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  if (!in || inSize < sizeof(tcp_keepalive)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  const auto* values = static_cast<const tcp_keepalive*>(in);
  int on = values->onoff ? 1 : 0;
  int idle = Seconds(values->keepalivetime);
  int interval = Seconds(values->keepaliveinterval);
  if (::setsockopt(socket->fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      (on && (::setsockopt(socket->fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
              ::setsockopt(socket->fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0))) {
    layer::SetLastErrorFromErrno();
    return SOCKET_ERROR;
  }
  if (returned) *returned = 0;
  return 0;
}

}  // namespace w32

namespace platform_testing {

int SocketDescriptor(uintptr_t socket) {
  layer::SocketObject* object = layer::FindSocket(socket);
  return object ? object->fd : -1;
}

}  // namespace platform_testing
