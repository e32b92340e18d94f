// A key's folder, reached one component at a time without following a symbolic link.
#include "registry/key_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace layer {
namespace {

// The non-empty components; false for any that could leave the tree.
bool SplitSubKey(const char* subKey, std::vector<std::string>* parts) {
  std::string rest = subKey ? subKey : "";
  // For a\b, start goes 0, 2, 4 and stops past the size of 3; doubled or trailing backslashes give
  // empty parts, which are dropped.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    if (!part.empty()) parts->push_back(part);
    start = end + 1;
  }
  return true;
}

}  // namespace

int OpenKeyFolder(int base, const char* subKey, bool create) {
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, &parts)) {
    errno = EINVAL;
    return -1;
  }
  // A descriptor of our own, so the loop can close each folder it leaves while the caller's base
  // stays open. With no parts, this one is returned.
  int folder = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (folder < 0) break;
    if (create && mkdirat(folder, part.c_str(), 0700) != 0 && errno != EEXIST) {
      int saved = errno;
      close(folder);
      errno = saved;
      return -1;
    }
    // EEXIST above may mean a link or a file; this open is what refuses them.
    int next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno, which the registry calls turn into their error code.
    int saved = errno;
    close(folder);
    errno = saved;
    folder = next;
  }
  return folder;
}

std::string SubKeyPath(const std::string& path, const char* subKey) {
  std::string joined = path;
  std::vector<std::string> parts;
  // A rejected subKey keeps the parts before the bad one: a\..\b adds only /a.
  SplitSubKey(subKey, &parts);
  for (const std::string& part : parts) joined += "/" + part;
  return joined;
}

}  // namespace layer
