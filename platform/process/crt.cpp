// _open, _read, _write, _commit, _lseek, _chsize and _close of the Windows C runtime, on POSIX.
//
// Text mode needs no translation here ("\n" is the line end). A file that _open refuses for being a
// link or not a plain file is said once per start on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "win32_decls.h"

namespace layer {
namespace {

void NoteRefused(const char* path) {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "%s: a symbolic link or not a plain file; it is not opened\n", path);
}

mode_t OwnerMode(int mode) { return (mode & _S_IREAD ? S_IRUSR : 0) | (mode & _S_IWRITE ? S_IWUSR : 0); }

int PosixFlags(int flags) {
  int posix = (flags & _O_WRONLY ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK;
  if (flags & _O_APPEND) posix |= O_APPEND;
  if (flags & _O_NOINHERIT) posix |= O_CLOEXEC;
  if (flags & _O_TRUNC) posix |= O_TRUNC;
  return posix;
}

// An existing file as it is, else (with create) a new one; a link in the way fails with ELOOP.
int OpenOrCreate(const char* path, int posix, bool create, bool* created) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = open(path, posix);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    fd = open(path, posix | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) *created = true;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace
}  // namespace layer

namespace w32 {

int _open(const char* path, int flags, ...) {
  int mode = 0;
  if (flags & _O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  bool created = false;
  int fd = layer::OpenOrCreate(path, layer::PosixFlags(flags), flags & _O_CREAT, &created);
  struct stat info;
  if (fd < 0 ? errno == ELOOP || errno == ENXIO || errno == EISDIR : fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    layer::NoteRefused(path);
    return -1;
  }
  if (fd < 0) return -1;
  // Writes to a regular file block as they always do: O_NONBLOCK only kept the open from waiting.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (created) {
    fchmod(fd, layer::OwnerMode(mode));
  } else if ((flags & _O_CREAT) && (info.st_mode & (S_IRWXG | S_IRWXO))) {
    fchmod(fd, info.st_mode & S_IRWXU);
  }
  return fd;
}

int _read(int fd, void* buffer, unsigned int count) {
  ssize_t n;
  do n = read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int _commit(int fd) { return fsync(fd); }

int _write(int fd, const void* data, unsigned int count) { return static_cast<int>(write(fd, data, count)); }

long _lseek(int fd, long offset, int origin) { return static_cast<long>(lseek(fd, offset, origin)); }

int _chsize(int fd, long size) { return ftruncate(fd, size); }

int _close(int fd) { return close(fd); }

}  // namespace w32
