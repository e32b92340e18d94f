// RegisterWindowMessageA and PostMessageA(HWND_BROADCAST, ...): messages by name, also between
// copies of the program.
//
// A name gets a number from 0xC000 up, the same for every call in this process. Broadcasting
// posts the message to this process's top-level windows and, for a registered message, sends
// its name as one datagram to the user's message socket (instance_files.h: "messages.socket"),
// where the copy that bound it first posts it to its own top-level windows. Only the user can
// reach that folder; a name not registered by the receiver is dropped. A socket left by a copy
// that died is taken over.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "internal.h"
#include "process/instance_files.h"
#include "user/window_manager.h"

namespace layer {
namespace {

constexpr UINT kFirstRegistered = 0xC000;

std::map<std::string, UINT>& Numbers() {
  static std::map<std::string, UINT> numbers;
  return numbers;
}

bool SocketAddress(sockaddr_un* address) {
  std::string path = InstanceFilePath("messages", ".socket");
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

void PostToTopLevels(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (HWND hwnd : TopLevelHandles()) w32::PostMessageA(hwnd, msg, wParam, lParam);
}

void Receive(int fd) {
  char name[256];
  ssize_t n = ::recv(fd, name, sizeof name - 1, MSG_DONTWAIT);
  if (n <= 0) return;
  name[n] = '\0';
  auto it = Numbers().find(name);
  if (it != Numbers().end()) PostToTopLevels(it->second, 0, 0);
}

// The listening socket of this process, -1 when another copy holds it.
struct Listener {
  int fd = -1;
  sockaddr_un address{};
  ~Listener() {
    if (fd >= 0) ::unlink(address.sun_path);
  }
};

Listener& TheListener() {
  static Listener listener;
  return listener;
}

bool SomeoneListens(const sockaddr_un& address) {
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool alive = ::connect(probe, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return alive;
}

void Listen() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  Listener& listener = TheListener();
  if (!SocketAddress(&listener.address)) return;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  const ::sockaddr* at = reinterpret_cast<const ::sockaddr*>(&listener.address);
  if (::bind(fd, at, sizeof listener.address) != 0) {
    if (errno != EADDRINUSE || SomeoneListens(listener.address) || ::unlink(listener.address.sun_path) != 0 ||
        ::bind(fd, at, sizeof listener.address) != 0) {
      ::close(fd);
      return;
    }
  }
  listener.fd = fd;
  // Owned by the application object, which goes at shutdown.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, WakeTarget());
  QObject::connect(notifier, &QSocketNotifier::activated, [fd] { Receive(fd); });
}

}  // namespace

BOOL Broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
  PostToTopLevels(msg, wParam, lParam);
  if (msg < kFirstRegistered || TheListener().fd >= 0) return TRUE;
  for (const auto& [name, number] : Numbers()) {
    if (number != msg) continue;
    sockaddr_un address;
    if (!SocketAddress(&address)) return FALSE;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FALSE;
    ssize_t sent = ::sendto(fd, name.data(), name.size(), MSG_DONTWAIT, reinterpret_cast<const ::sockaddr*>(&address),
                          sizeof address);
    ::close(fd);
    // No copy listening is no error: there is no one to tell.
    return sent >= 0 || errno == ECONNREFUSED || errno == ENOENT;
  }
  return TRUE;
}

}  // namespace layer

namespace w32 {

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !name[0] || strlen(name) > 255) return 0;
  auto& numbers = layer::Numbers();
  auto it = numbers.find(name);
  if (it == numbers.end()) it = numbers.emplace(name, layer::kFirstRegistered + static_cast<UINT>(numbers.size())).first;
  layer::Listen();
  return it->second;
}

}  // namespace w32
