// The registry as a directory tree: one directory per key, the default value in its file "@".
//
// Supports what the program uses: HKEY_CLASSES_ROOT, RegCreateKeyA, REG_SZ default
// values through RegQueryValueA/RegSetValueA, RegCloseKey. A write replaces the
// value file atomically (temporary file, fsync, rename), so a crash leaves the
// old value or the new one, never half of either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "registry/registry_store.h"
#include "testing.h"
#include "process/user_folders.h"

namespace layer {
namespace {

struct KeyObject {
  std::string path;  // the key's directory
};

std::function<void()>& WriteHook() {
  static std::function<void()> hook;
  return hook;
}

bool IsRootKey(HKEY key) { return key == HKEY_CLASSES_ROOT; }

KeyObject* FromKey(HKEY key) { return IsRootKey(key) || !key ? nullptr : reinterpret_cast<KeyObject*>(key); }

std::string KeyPath(HKEY key) {
  if (IsRootKey(key)) return RegistryRootDir() + "/HKEY_CLASSES_ROOT";
  KeyObject* object = FromKey(key);
  return object ? object->path : std::string();
}

// Appends the backslash-separated components of a sub-key; refuses any that could leave the tree.
bool AppendSubKey(std::string& path, LPCSTR subKey) {
  if (!subKey) return true;
  std::string rest = subKey;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    if (!part.empty()) path += "/" + part;
    start = end + 1;
  }
  return true;
}

LONG ErrorFromErrno() { return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND; }

LONG ReplaceValueFile(const std::string& dir, const char* data, size_t size) {
  std::string temp = dir + "/@.tmp.XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno();
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data, size) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && WriteHook()) WriteHook()();
  if (!ok || rename(temp.c_str(), (dir + "/@").c_str()) != 0) {
    LONG error = ErrorFromErrno();
    unlink(temp.c_str());
    return error;
  }
  SyncFolder(dir);
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryRootDir() { return ConfigFolder() + "/Tindrell/registry"; }

}  // namespace layer

std::string platform_testing::RegistryRoot() { return layer::RegistryRootDir(); }
void platform_testing::SetRegistryWriteHook(std::function<void()> hook) { layer::WriteHook() = std::move(hook); }

namespace w32 {

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_HANDLE;
  std::string path = layer::KeyPath(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (!layer::AppendSubKey(path, subKey)) return ERROR_ACCESS_DENIED;
  if (!layer::MakeFolders(path)) return layer::ErrorFromErrno();
  *result = reinterpret_cast<HKEY>(new layer::KeyObject{path});
  return ERROR_SUCCESS;
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  std::string path = layer::KeyPath(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (!layer::AppendSubKey(path, subKey)) return ERROR_ACCESS_DENIED;
  struct stat keyStat;
  if (stat(path.c_str(), &keyStat) != 0 || !S_ISDIR(keyStat.st_mode)) return ERROR_FILE_NOT_FOUND;
  std::string value;
  int fd = open((path + "/@").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) value.append(chunk, static_cast<size_t>(n));
    close(fd);
    if (n < 0) return layer::ErrorFromErrno();
  } else if (errno != ENOENT) {
    return layer::ErrorFromErrno();
  }
  // A key whose default value was never set reads as an empty text.
  LONG needed = static_cast<LONG>(value.size() + 1);
  if (!dataSize) return data ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  if (!data) {
    *dataSize = needed;
    return ERROR_SUCCESS;
  }
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  memcpy(data, value.data(), value.size());
  data[value.size()] = '\0';
  *dataSize = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_HANDLE;
  std::string path = layer::KeyPath(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (!layer::AppendSubKey(path, subKey)) return ERROR_ACCESS_DENIED;
  if (!layer::MakeFolders(path)) return layer::ErrorFromErrno();
  // As on Windows, the size is taken from the text itself.
  return layer::ReplaceValueFile(path, data, strlen(data));
}

LONG RegCloseKey(HKEY key) {
  if (layer::IsRootKey(key)) return ERROR_SUCCESS;
  layer::KeyObject* object = layer::FromKey(key);
  if (!object) return ERROR_INVALID_HANDLE;
  delete object;
  return ERROR_SUCCESS;
}

}  // namespace w32
