// The default value of a key: the file "@" in its folder, read bounded and replaced atomically.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "win32_decls.h"

namespace layer {

// RegQueryValueA on the key folder's "@": only a regular file is read, and only as much of it as the
// buffer holds. A missing file is an empty text. keyPath names the key in the one note per start
// that the store holds something that cannot be read.
w32::LONG ReadValueFile(int folder, const std::string& keyPath, w32::LPSTR data, w32::PLONG dataSize);

// Replaces "@" atomically (temporary file, fsync, rename); temporary files of writes that died
// more than a minute ago go first.
w32::LONG ReplaceValueFile(int folder, const char* data, size_t size);

// Says once per start, on standard error, that something in the store is not a plain folder or file.
void NoteUnreadable(const std::string& path);

// Runs between the temporary file's fsync and its rename (tests simulate a crash there).
std::function<void()>& ValueWriteHook();

}  // namespace layer
