// WSAStartup, WSACleanup and the last error; the table of open sockets.
//
// Offers version 1.1 only: a request for 1.1 or later starts the library with
// wVersion and wHighVersion 1.1 (the caller decides whether that will do), one
// below 1.1 fails with WSAVERNOTSUPPORTED. Startups are counted; the cleanup
// that balances the first startup closes every socket still open, and from then
// on every call fails with WSANOTINITIALISED until the next WSAStartup.
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cstring>
#include <map>

#include "winsock/winsock_internal.h"

namespace layer {
namespace {

constexpr WORD kVersion = 0x0101;

// Read by look-ups on other threads.
std::atomic<int>& StartupCount() {
  static std::atomic<int> count{0};
  return count;
}

int& LastError() {
  static thread_local int error = 0;
  return error;
}

std::map<SOCKET, std::unique_ptr<SocketObject>>& Sockets() {
  static std::map<SOCKET, std::unique_ptr<SocketObject>> sockets;
  return sockets;
}

SOCKET& NextHandle() {
  static SOCKET next = 0x100;
  return next;
}

}  // namespace

SocketObject::SocketObject() = default;
// The notifiers go first: a notifier must not outlive watching its descriptor.
SocketObject::~SocketObject() {
  readNotifier.reset();
  writeNotifier.reset();
  if (fd >= 0) ::close(fd);
}

bool SocketsStarted() {
  if (StartupCount() > 0) return true;
  LastError() = WSANOTINITIALISED;
  return false;
}

SocketObject* FindSocket(SOCKET s) {
  auto found = Sockets().find(s);
  if (found != Sockets().end()) return found->second.get();
  LastError() = WSAENOTSOCK;
  return nullptr;
}

SOCKET AddSocket(int fd) {
  auto socket = std::make_unique<SocketObject>();
  socket->fd = fd;
  socket->handle = NextHandle()++;
  SOCKET handle = socket->handle;
  Sockets()[handle] = std::move(socket);
  return handle;
}

void RemoveSocket(SOCKET s) { Sockets().erase(s); }

}  // namespace layer

namespace w32 {

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  BYTE major = LOBYTE(versionRequested);
  BYTE minor = HIBYTE(versionRequested);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = layer::kVersion;
  data->wHighVersion = layer::kVersion;
  std::strcpy(data->szDescription, "Tindrell sockets 1.1 on POSIX");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 1024;
  data->iMaxUdpDg = 0;
  ++layer::StartupCount();
  return 0;
}

int WSACleanup() {
  if (!layer::SocketsStarted()) return SOCKET_ERROR;
  if (--layer::StartupCount() == 0) layer::Sockets().clear();
  return 0;
}

int WSAGetLastError() { return layer::LastError(); }
void WSASetLastError(int error) { layer::LastError() = error; }

}  // namespace w32
