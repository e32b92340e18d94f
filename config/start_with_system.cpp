// The user's Run value, which the system starts at the user's log-in: the program's quoted path.
#include "config/start_with_system.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"

#define RUN_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
#define RUN_VALUE_NAME "Tindrell"

int StartsWithSystem() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  int present = RegQueryValueExA(key, RUN_VALUE_NAME, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return present;
}

void ApplyStartWithSystem(int on) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, RUN_KEY, &key) != ERROR_SUCCESS) return;
  char path[260];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // Quoted, as the path may hold blanks ("Program Files"); a cut path would start nothing.
  char command[sizeof path + 2];
  if (on && length > 0 && length < sizeof path) {
    snprintf(command, sizeof command, "\"%s\"", path);
    RegSetValueExA(key, RUN_VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                   static_cast<DWORD>(strlen(command) + 1));
  } else if (!on) {
    RegDeleteValueA(key, RUN_VALUE_NAME);
  }
  RegCloseKey(key);
}
