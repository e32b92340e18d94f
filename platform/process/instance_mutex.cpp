// CreateMutexA: the named mutex that keeps one copy of the program per user.
//
// Only what telling a first copy from a second needs: a name in the session's namespace
// ("Local\" or no prefix), owned by the process that created it first until it exits. It is a
// lock (flock) on a file in $XDG_RUNTIME_DIR, or in the store's folder where there is none;
// a later CreateMutexA of the same name, from any process of the user, returns a handle and
// GetLastError gives ERROR_ALREADY_EXISTS. The lock's descriptor is never inherited, so a
// program launched by the first copy does not keep it. The last error is last_error.cpp's.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal.h"
#include "process/instance_files.h"

namespace layer {
namespace {

struct MutexObject {
  int fd;
};

}  // namespace
}  // namespace layer

namespace w32 {

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name) {
  SetLastError(ERROR_SUCCESS);
  std::string path = name ? layer::InstanceFilePath(name, ".lock") : "";
  if (path.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by the first copy: this handle names the same mutex without owning it.
    SetLastError(errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
  }
  return new layer::MutexObject{fd};
}

}  // namespace w32
