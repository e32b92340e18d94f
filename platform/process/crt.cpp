// _fileno and _chsize of the Windows C runtime, on POSIX.
#include <unistd.h>

#include <cstdio>

#include "win32_decls.h"

namespace w32 {

int _fileno(FILE* file) { return fileno(file); }

int _chsize(int fd, long size) { return ftruncate(fd, size); }

}  // namespace w32
