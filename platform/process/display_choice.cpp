// Probing the displays the environment names, without Qt (which aborts when it cannot open one).
#include "process/display_choice.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace layer {
namespace {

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

bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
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
  if (SocketAnswers(WaylandSocket())) add("wayland");
  if (XServerAnswers()) add("xcb");
  add("offscreen");
  return list;
}

bool SessionBusExists() {
  if (!Env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const std::string folder = Env("XDG_RUNTIME_DIR");
  struct stat info;
  return !folder.empty() && stat((folder + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace layer
