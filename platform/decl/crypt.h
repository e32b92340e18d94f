// Data protection: per-user sealing of secrets, and the process services it needs.
#pragma once
#include "base.h"

namespace w32 {

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
struct CRYPTPROTECT_PROMPTSTRUCT;

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
BOOL CryptUnprotectData(DATA_BLOB* in, wchar_t** description, DATA_BLOB* entropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
HLOCAL LocalFree(HLOCAL memory);

}  // namespace w32

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
// The last error of a failed call: the key exists but cannot be used now (a locked keyring), or the data
// cannot be opened.
#define NTE_BAD_KEY_STATE ((w32::LONG)0x8009000BL)
#define ERROR_INVALID_DATA 13L
