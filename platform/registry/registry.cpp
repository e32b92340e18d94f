// The registry as a directory tree: one directory per key, the default value in its file "@".
//
// Supports what the program uses: HKEY_CLASSES_ROOT, RegCreateKeyA, RegOpenKeyA, REG_SZ default
// values through RegQueryValueA/RegSetValueA, RegDeleteTreeA of a subkey, RegCloseKey. The folders up to the root key
// are the user's own (a configuration folder may well be a link); below it, no key folder and
// no value is ever followed through a symbolic link (key_folder.h, value_file.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "process/user_folders.h"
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

bool IsRootKey(HKEY key) { return key == HKEY_CLASSES_ROOT; }

KeyObject* FromKey(HKEY key) { return IsRootKey(key) || !key ? nullptr : reinterpret_cast<KeyObject*>(key); }

std::string RootKeyPath() { return RegistryRootDir() + "/HKEY_CLASSES_ROOT"; }

// The folder of key and subKey, -1 when there is none; the result is an error code.
LONG OpenFolder(HKEY key, LPCSTR subKey, bool create, int* folder, std::string* path) {
  *folder = -1;
  int base = -1;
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

}  // namespace

std::string RegistryRootDir() { return ConfigFolder() + "/Tindrell/registry"; }

}  // namespace layer

std::string platform_testing::RegistryRoot() { return layer::RegistryRootDir(); }
void platform_testing::SetRegistryWriteHook(std::function<void()> hook) { layer::ValueWriteHook() = std::move(hook); }

namespace w32 {

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_HANDLE;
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

LONG RegCloseKey(HKEY key) {
  if (layer::IsRootKey(key)) return ERROR_SUCCESS;
  layer::KeyObject* object = layer::FromKey(key);
  if (!object) return ERROR_INVALID_HANDLE;
  close(object->folder);
  delete object;
  return ERROR_SUCCESS;
}

}  // namespace w32
