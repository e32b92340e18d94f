// Registry: keys with REG_SZ default values, and the user's Run key.
#pragma once
#include "base.h"

namespace w32 {

typedef DWORD REGSAM;

// These calls return their error code directly, with ERROR_SUCCESS as 0, so a bare truth test
// would read success as failure.
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// The size is a signed LONG here but a DWORD in RegQueryValueExA, so one variable's address does
// not fit both calls.
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize);
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize);
// Named values: only those of HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
LONG RegCloseKey(HKEY key);

}  // namespace w32

// Root keys are marker values, not addresses to follow; the unsigned literal widens with zeros to
// 0x0000000080000000 on a 64-bit build.
#define HKEY_CLASSES_ROOT ((w32::HKEY)(w32::ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((w32::HKEY)(w32::ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((w32::HKEY)(w32::ULONG_PTR)0x80000002)
#define KEY_QUERY_VALUE 0x0001
#define REG_SZ 1
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_MORE_DATA 234L
