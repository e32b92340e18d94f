// GetModuleFileNameA: the running executable's path.
#include <unistd.h>

#include <cstring>

#include "internal.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  // As on Windows: a path that does not fit is cut, terminated, and the capacity returned.
  size_t copied = layer::CopyAnsi(buffer, capacity, path);
  return static_cast<size_t>(length) >= capacity ? capacity : static_cast<DWORD>(copied);
}

}  // namespace w32
