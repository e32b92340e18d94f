// RedirectUnwritablePath for the Windows build: a 64-bit program gets no file virtualisation, so a
// copy installed where its user may not write (Program Files) keeps its files in
// %LOCALAPPDATA%\Tindrell instead. Only the Windows build includes this.
#pragma once
#include <shlobj.h>

#include <cstdio>

// Rewrites path in place when its folder cannot be written by this user:
// %LOCALAPPDATA%\Tindrell\<file name>, the folder created. Unchanged otherwise, or when the new
// path does not fit the capacity.
inline void RedirectUnwritablePath(char* path, DWORD capacity) {
  char folder[MAX_PATH];
  if (snprintf(folder, sizeof folder, "%s", path) >= static_cast<int>(sizeof folder)) return;
  char* separator = strrchr(folder, '\\');
  const char* name = separator ? path + (separator - folder) + 1 : path;
  if (separator) *separator = '\0';
  else snprintf(folder, sizeof folder, ".");
  // Only a real write tells: the folder's attributes say nothing of its access rights. The probe
  // is deleted to count, as some implementations return a name they could not create.
  char probe[MAX_PATH];
  if (GetTempFileNameA(folder, "tdl", 0, probe) != 0 && DeleteFileA(probe)) return;
  char local[MAX_PATH];
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, local) != S_OK)
    return;
  char redirected[MAX_PATH];
  if (snprintf(redirected, sizeof redirected, "%s\\Tindrell", local) >= static_cast<int>(sizeof redirected)) return;
  if (!CreateDirectoryA(redirected, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
  int needed = snprintf(redirected, sizeof redirected, "%s\\Tindrell\\%s", local, name);
  if (needed < 0 || static_cast<DWORD>(needed) >= capacity || needed >= static_cast<int>(sizeof redirected)) return;
  memcpy(path, redirected, static_cast<size_t>(needed) + 1);
}
