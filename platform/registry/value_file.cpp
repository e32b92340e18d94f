// The default value of a key: the file "@" in its folder, read bounded and replaced atomically.
//
// Nothing in the store is followed through a symbolic link, and only regular files are read: a FIFO
// would block, a device or a huge file would never end. Such a value reads as one that cannot be read.
#include "registry/value_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "process/user_folders.h"

namespace layer {

using namespace w32;
namespace {

constexpr char kValueName[] = "@";
constexpr char kTemporaryPrefix[] = "@.tmp.";
constexpr time_t kStaleSeconds = 60;  // older than any write in progress

LONG ErrorFromErrno() {
  return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

// The bytes a value needs with its terminator, as much as a LONG can say.
LONG NeededFor(off_t size) {
  constexpr LONG kMost = std::numeric_limits<LONG>::max();
  return size >= kMost ? kMost : static_cast<LONG>(size + 1);
}

// Reads until room is full or the file ends; -1 on an error.
ssize_t ReadUpTo(int fd, char* data, size_t room) {
  size_t got = 0;
  while (got < room) {
    ssize_t n = read(fd, data + got, room - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void RemoveStaleTemporaries(int folder) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  time_t now = time(nullptr);
  while (struct dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0) continue;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && now - info.st_mtime > kStaleSeconds)
      unlinkat(folder, entry->d_name, 0);
  }
  closedir(dir);
}

// A fresh temporary file in the folder, created there and nowhere else.
int CreateTemporary(int folder, char name[sizeof kTemporaryPrefix + 6]) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char noise[6];
    if (getrandom(noise, sizeof noise, 0) != sizeof noise) return -1;
    memcpy(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1);
    for (size_t i = 0; i < sizeof noise; ++i) name[sizeof kTemporaryPrefix - 1 + i] = kLetters[noise[i] % 62];
    name[sizeof kTemporaryPrefix + 5] = '\0';
    int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::function<void()>& ValueWriteHook() {
  static std::function<void()> hook;
  return hook;
}

void NoteUnreadable(const std::string& path) {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "registry: %s is not a plain folder or file; it reads as empty, as does anything else like it\n",
          path.c_str());
}

LONG ReadValueFile(int folder, const std::string& keyPath, LPSTR data, PLONG dataSize) {
  int fd = openat(folder, kValueName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info = {};
  if (fd < 0 && errno != ENOENT) {
    LONG error = ErrorFromErrno();
    NoteUnreadable(keyPath + "/" + kValueName);
    return error;
  }
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    NoteUnreadable(keyPath + "/" + kValueName);
    return ERROR_ACCESS_DENIED;
  }
  // A key whose default value was never set reads as an empty text.
  LONG result = ERROR_SUCCESS;
  if (!dataSize) {
    result = data ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  } else if (!data) {
    *dataSize = NeededFor(info.st_size);
  } else if (*dataSize <= 0) {
    *dataSize = NeededFor(info.st_size);
    result = ERROR_MORE_DATA;
  } else {
    ssize_t got = fd >= 0 ? ReadUpTo(fd, data, static_cast<size_t>(*dataSize)) : 0;
    if (got < 0) {
      result = ErrorFromErrno();
    } else if (got == *dataSize) {
      *dataSize = NeededFor(info.st_size > got ? info.st_size : got);
      result = ERROR_MORE_DATA;
    } else {
      data[got] = '\0';
      *dataSize = static_cast<LONG>(got + 1);
    }
  }
  if (fd >= 0) close(fd);
  return result;
}

LONG ReplaceValueFile(int folder, const char* data, size_t size) {
  RemoveStaleTemporaries(folder);
  char temp[sizeof kTemporaryPrefix + 6];
  int fd = CreateTemporary(folder, temp);
  if (fd < 0) return ErrorFromErrno();
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data, size) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && ValueWriteHook()) ValueWriteHook()();
  // The rename replaces whatever "@" is, a link included, and never writes through it.
  if (!ok || renameat(folder, temp, folder, kValueName) != 0) {
    LONG error = ErrorFromErrno();
    unlinkat(folder, temp, 0);
    return error;
  }
  fsync(folder);
  return ERROR_SUCCESS;
}

}  // namespace layer
