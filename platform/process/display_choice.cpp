// Probing the displays the environment names, without Qt (which aborts when it cannot open one).
#include "process/display_choice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace layer {
namespace {

constexpr int kWaylandReplyMs = 1000;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// WAYLAND_DISPLAY is a socket name in the runtime folder, or an absolute path.
std::string WaylandSocket() {
  const std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty() || name[0] == '/') return name;
  const std::string folder = Env("XDG_RUNTIME_DIR");
  return folder.empty() ? "" : folder + "/" + name;
}

// A compositor answers a wl_display.sync (object 1, request 0, the new callback 2) with the
// callback's done event (object 2, event 0); anything else, a close or silence, is no display.
// Qt's Wayland plugin ends the program when the connection breaks and waits for ever on silence.
bool WaylandAnswers(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = false;
  const uint32_t sync[3] = {1, 12u << 16 | 0, 2};
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, sync, sizeof sync, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof sync)) {
    pollfd ready{fd, POLLIN, 0};
    uint32_t header[2] = {};
    answers = poll(&ready, 1, kWaylandReplyMs) == 1 && recv(fd, header, sizeof header, MSG_WAITALL) == sizeof header &&
              header[0] == 2 && (header[1] & 0xFFFF) == 0;
  }
  close(fd);
  return answers;
}

bool XServerAnswers() {
  const std::string display = Env("DISPLAY");
  if (display.empty()) return false;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answers = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return answers;
}

}  // namespace

std::string PlatformsToTry() {
  std::string list = Env("QT_QPA_PLATFORM");
  auto add = [&list](const char* platform) { list += (list.empty() ? "" : ";") + std::string(platform); };
  if (WaylandAnswers(WaylandSocket())) add("wayland");
  if (XServerAnswers()) add("xcb");
  add("offscreen");
  return list;
}

}  // namespace layer
