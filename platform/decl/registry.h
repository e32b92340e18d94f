// Registry: keys with REG_SZ default values.
#pragma once
#include "base.h"

namespace w32 {

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize);
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize);
LONG RegCloseKey(HKEY key);

}  // namespace w32

#define HKEY_CLASSES_ROOT ((w32::HKEY)(w32::ULONG_PTR)0x80000000)
#define REG_SZ 1
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_MORE_DATA 234L
