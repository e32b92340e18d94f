// The registry as a directory tree: one directory per key, the default value in its file "@".
//
// Supports what the program uses: HKEY_CLASSES_ROOT, and HKEY_CURRENT_USER\Software\Classes
// as the same tree (the user's half of it, which Windows shows first); RegCreateKeyA, RegOpenKeyA,
// RegOpenKeyExA, REG_SZ default values through RegQueryValueA/RegQueryValueExA/RegSetValueA,
// RegDeleteTreeA of a subkey, RegCloseKey. There is no machine-wide store: HKEY_LOCAL_MACHINE's
// keys are never found. HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run is the
// user's autostart entries instead (autostart.h): RegSetValueExA, RegDeleteValueA and
// RegQueryValueExA by name. The folders up to the root key
// are the user's own (a configuration folder may well be a link); below it, no key folder and
// no value is ever followed through a symbolic link (key_folder.h, value_file.h).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "process/user_folders.h"
#include "registry/autostart.h"
#include "registry/key_folder.h"
#include "registry/registry_store.h"
#include "registry/value_file.h"
#include "testing.h"

namespace layer {
namespace {

struct KeyObject {
  int folder;        // the key's directory, opened without following links
  std::string path;  // the same, for messages
};

bool IsRootKey(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The user's classes below HKEY_CURRENT_USER: subKey advanced past the prefix, else nullptr.
LPCSTR UserClassesSubKey(LPCSTR subKey) {
  static const char kPrefix[] = "Software\\Classes";
  const size_t n = sizeof kPrefix - 1;
  if (!subKey || strncasecmp(subKey, kPrefix, n) != 0) return nullptr;
  if (subKey[n] == '\0') return subKey + n;
  return subKey[n] == '\\' ? subKey + n + 1 : nullptr;
}

KeyObject* RunKey() {
  static KeyObject run{-1, "Run"};
  return &run;
}

bool IsRunKey(HKEY key, LPCSTR subKey) {
  return key == HKEY_CURRENT_USER && subKey && strcasecmp(subKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Run") == 0;
}

KeyObject* FromKey(HKEY key) { return IsRootKey(key) || !key ? nullptr : reinterpret_cast<KeyObject*>(key); }

std::string RootKeyPath() { return RegistryRootDir() + "/HKEY_CLASSES_ROOT"; }

// The folder of key and subKey, -1 when there is none; the result is an error code.
LONG OpenFolder(HKEY key, LPCSTR subKey, bool create, int* folder, std::string* path) {
  *folder = -1;
  int base = -1;
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    subKey = key == HKEY_CURRENT_USER ? UserClassesSubKey(subKey) : nullptr;
    if (!subKey) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  }
  if (IsRootKey(key)) {
    *path = RootKeyPath();
    if (create && !MakeFolders(*path)) return ERROR_ACCESS_DENIED;
    base = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  } else if (KeyObject* object = FromKey(key)) {
    *path = object->path;
    base = object->folder;
  } else {
    return ERROR_INVALID_HANDLE;
  }
  *folder = OpenKeyFolder(base, subKey, create);
  int saved = errno;
  if (IsRootKey(key)) close(base);
  *path = SubKeyPath(*path, subKey);
  if (*folder >= 0) return ERROR_SUCCESS;
  if (saved == ENOENT) return ERROR_FILE_NOT_FOUND;
  if (saved == ELOOP || saved == ENOTDIR) NoteUnreadable(*path);
  return ERROR_ACCESS_DENIED;
}

// A Run value: its command while the entry starts the program, with the sizes RegQueryValueExA gives.
LONG QueryRunValue(LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  std::string command;
  if (!valueName || !valueName[0]) return ERROR_FILE_NOT_FOUND;
  LONG error = QueryAutostart(valueName, &command);
  if (error != ERROR_SUCCESS) return error;
  if (type) *type = REG_SZ;
  if (!dataSize) return data ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(command.size()) + 1;
  if (data && *dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  if (data) memcpy(data, command.c_str(), needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryRootDir() { return ConfigFolder() + "/Tindrell/registry"; }

}  // namespace layer

std::string platform_testing::RegistryRoot() { return layer::RegistryRootDir(); }
void platform_testing::SetRegistryWriteHook(std::function<void()> hook) { layer::ValueWriteHook() = std::move(hook); }

namespace w32 {

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_HANDLE;
  if (layer::IsRunKey(key, subKey)) {
    *result = reinterpret_cast<HKEY>(layer::RunKey());
    return ERROR_SUCCESS;
  }
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, subKey, true, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  *result = reinterpret_cast<HKEY>(new layer::KeyObject{folder, path});
  return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_HANDLE;
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, subKey, false, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  *result = reinterpret_cast<HKEY>(new layer::KeyObject{folder, path});
  return ERROR_SUCCESS;
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  // As the program uses it: a named subkey, never the key itself.
  if (!subKey || !*subKey) return ERROR_INVALID_HANDLE;
  std::string parent = subKey;
  std::string name = parent;
  size_t cut = parent.rfind('\\');
  if (cut == std::string::npos) {
    parent.clear();
  } else {
    name = parent.substr(cut + 1);
    parent.resize(cut);
  }
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, parent.c_str(), false, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  error = layer::RemoveKeyFolder(folder, name.c_str());
  close(folder);
  return error;
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, subKey, false, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  error = layer::ReadValueFile(folder, path, data, dataSize);
  close(folder);
  return error;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_HANDLE;
  if (layer::IsRunKey(key, subKey)) {
    *result = reinterpret_cast<HKEY>(layer::RunKey());
    return ERROR_SUCCESS;
  }
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, subKey, false, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  *result = reinterpret_cast<HKEY>(new layer::KeyObject{folder, path});
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  layer::KeyObject* object = layer::FromKey(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if (object == layer::RunKey()) return layer::QueryRunValue(valueName, type, data, dataSize);
  if (valueName && valueName[0]) return ERROR_FILE_NOT_FOUND;
  // Unlike RegQueryValueA, a default value never set is not found.
  struct stat st;
  if (fstatat(object->folder, "@", &st, AT_SYMLINK_NOFOLLOW) != 0) return ERROR_FILE_NOT_FOUND;
  if (type) *type = REG_SZ;
  if (!data) {
    if (dataSize) *dataSize = static_cast<DWORD>(st.st_size) + 1;
    return ERROR_SUCCESS;
  }
  if (!dataSize) return ERROR_INVALID_HANDLE;
  LONG size = static_cast<LONG>(*dataSize);
  LONG error = layer::ReadValueFile(object->folder, object->path, reinterpret_cast<LPSTR>(data), &size);
  *dataSize = static_cast<DWORD>(size);
  return error;
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_HANDLE;
  int folder;
  std::string path;
  LONG error = layer::OpenFolder(key, subKey, true, &folder, &path);
  if (error != ERROR_SUCCESS) return error;
  // As on Windows, the size is taken from the text itself.
  error = layer::ReplaceValueFile(folder, data, strlen(data));
  close(folder);
  return error;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (layer::FromKey(key) != layer::RunKey() || !valueName || !valueName[0]) return ERROR_INVALID_HANDLE;
  if (type != REG_SZ || !data) return ERROR_INVALID_HANDLE;
  std::string command(reinterpret_cast<const char*>(data), dataSize);
  command.resize(strnlen(command.c_str(), command.size()));
  return layer::SetAutostart(valueName, command);
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  if (layer::FromKey(key) != layer::RunKey() || !valueName || !valueName[0]) return ERROR_INVALID_HANDLE;
  return layer::DeleteAutostart(valueName);
}

LONG RegCloseKey(HKEY key) {
  if (layer::IsRootKey(key)) return ERROR_SUCCESS;
  layer::KeyObject* object = layer::FromKey(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if (object == layer::RunKey()) return ERROR_SUCCESS;
  close(object->folder);
  delete object;
  return ERROR_SUCCESS;
}

}  // namespace w32
