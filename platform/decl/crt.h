// The C runtime's file-size call that Windows programs use: _chsize on an open file.
#pragma once
#include <cstdio>

namespace w32 {

int _fileno(FILE* file);
// Sets an open file's size; 0 on success.
int _chsize(int fd, long size);

}  // namespace w32
