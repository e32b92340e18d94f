// The C runtime's low-level file calls that Windows programs use: _open, _read, _write, _commit, _lseek, _chsize, _close.
#pragma once

namespace w32 {

// Opens a regular file, never through a symbolic link (-1 for a link, a FIFO, a device, a folder).
// With _O_CREAT the file is the user's own, as in a Windows user's folders: created with exactly the
// owner bits of mode whatever the umask, and an existing file's access for group and others removed.
int _open(const char* path, int flags, ...);
int _write(int fd, const void* data, unsigned int count);
long _lseek(int fd, long offset, int origin);
// Sets an open file's size; 0 on success.
int _chsize(int fd, long size);
int _close(int fd);

}  // namespace w32

#define _O_WRONLY 0x0001
#define _O_APPEND 0x0008
#define _O_NOINHERIT 0x0080
#define _O_CREAT 0x0100
#define _O_TEXT 0x4000
// Text mode writes bytes as given here: "\n" is the line end.
#define TEXT_MODE_ADDS_CR 0
#define _S_IWRITE 0x0080
#define _S_IREAD 0x0100

namespace w32 {

// Reads up to count bytes; 0 at the end, -1 on failure.
int _read(int fd, void* buffer, unsigned int count);
// Makes what was written durable (fsync); 0 on success.
int _commit(int fd);

}  // namespace w32

#define _O_RDONLY 0x0000
#define _O_TRUNC 0x0200
#define _O_BINARY 0x8000
