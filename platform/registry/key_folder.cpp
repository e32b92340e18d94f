// A key's folder, reached one component at a time without following a symbolic link.
#include "registry/key_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace layer {
namespace {

// The non-empty components; false for any that could leave the tree.
bool SplitSubKey(const char* subKey, std::vector<std::string>* parts) {
  // A null or empty subKey gives no components and succeeds, so OpenKeyFolder then opens the base
  // folder itself.
  std::string rest = subKey ? subKey : "";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    if (!part.empty()) parts->push_back(part);
    // Past the last component, start becomes size + 1, which ends the loop. A doubled or trailing
    // backslash only yields an empty part, which is dropped.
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
  // Opening "." gives a descriptor of our own, so the loop can close each folder it leaves while
  // base stays open for the caller.
  int folder = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (folder < 0) break;
    // EEXIST is no failure here: the open below decides whether what is there is a real folder.
    if (create && mkdirat(folder, part.c_str(), 0700) != 0 && errno != EEXIST) {
      int saved = errno;
      close(folder);
      errno = saved;
      return -1;
    }
    int next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may change errno, and the caller needs the reason openat gave.
    int saved = errno;
    close(folder);
    errno = saved;
    folder = next;
  }
  return folder;
}

long RemoveKeyFolder(int parent, const char* name) {
  if (strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || !*name) return 6;  // invalid handle
  int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ENOENT) return 2;  // file not found
    return unlinkat(parent, name, 0) == 0 ? 0 : 5;  // a link or file where a key belongs goes itself
  }
  // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails is
  // it closed by hand.
  DIR* entries = fdopendir(folder);
  if (!entries) {
    close(folder);
    return 5;
  }
  long error = 0;
  while (struct dirent* entry = readdir(entries)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    // The entry itself is examined, so a link to a folder is unlinked and not descended into.
    if (fstatat(dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // A failure is remembered and the loop goes on, so the rest is still removed. The folder
      // itself goes only if no error was recorded.
      if (RemoveKeyFolder(dirfd(entries), entry->d_name) != 0) error = 5;
    } else if (unlinkat(dirfd(entries), entry->d_name, 0) != 0) {
      error = 5;
    }
  }
  closedir(entries);
  if (error == 0 && unlinkat(parent, name, AT_REMOVEDIR) != 0) error = 5;
  return error;
}

std::string SubKeyPath(const std::string& path, const char* subKey) {
  std::string joined = path;
  std::vector<std::string> parts;
  // The result is not checked: for "a\..\b" the path gains only "/a", the part before the refused
  // component.
  SplitSubKey(subKey, &parts);
  for (const std::string& part : parts) joined += "/" + part;
  return joined;
}

}  // namespace layer
