// The user's folders and the small file chores the layer's stores share.
#include "process/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace layer {
namespace {

// Finds the user's base folders from the environment, falling back to paths under the home folder,
// and gives the stores helpers to create folders, sync them and write data. The lookups only build
// text, so a returned folder may not exist until MakeFolders has run. MakeFolders and WriteAll
// report failure as false, while SyncFolder stays silent.
std::string FromEnvironment(const char* name, const char* fallbackUnderHome) {
  // The XDG rules: only an absolute path counts.
  if (const char* value = getenv(name); value && *value == '/') return value;
  return HomeFolder() + fallbackUnderHome;
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  struct passwd* user = getpwuid(getuid());
  return user ? user->pw_dir : "/tmp";
}

std::string ConfigFolder() { return FromEnvironment("XDG_CONFIG_HOME", "/.config"); }
std::string StateFolder() { return FromEnvironment("XDG_STATE_HOME", "/.local/state"); }

bool MakeFolders(const std::string& folder) {
  // Starting at 1 skips the root slash: /a/b makes /a, then /a/b once find gives npos and substr
  // takes the whole path.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string prefix = folder.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero count also fails, as retrying without progress could loop for ever.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace layer
