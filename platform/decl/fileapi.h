// Files and folders: a folder made, a file put in place of another.
#pragma once
#include "base.h"

namespace w32 {

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
// Default security only (security must be NULL); FALSE also when it is already there.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH, within one file system.
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);

}  // namespace w32

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
