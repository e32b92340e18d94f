// CreateDirectoryA and MoveFileExA over mkdir and rename.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "process/user_folders.h"
#include "win32_decls.h"

namespace w32 {

// The new folder is open to its owner only; an existing path or a missing parent gives FALSE.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  if (security || !path) return FALSE;
  return mkdir(path, 0700) == 0;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  if (!existing || !replacement || (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))) return FALSE;
  struct stat info;
  // rename would silently replace an existing file, so without the flag the target is looked for
  // first; lstat also finds a dangling link.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(replacement, &info) == 0) return FALSE;
  if (rename(existing, replacement) != 0) return FALSE;
  if (flags & MOVEFILE_WRITE_THROUGH) {
    std::string target = replacement;
    size_t slash = target.rfind('/');
    // The folder that holds the new name: "a/b" gives "a", "/b" gives "/", "b" gives ".".
    layer::SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash));
  }
  return TRUE;
}

}  // namespace w32
