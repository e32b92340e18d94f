// Process services: the program's own file, memory that must not keep a secret.
#pragma once
#include "base.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
// Fills with zeros in a way the compiler never leaves out; returns ptr.
PVOID SecureZeroMemory(PVOID ptr, SIZE_T count);

}  // namespace w32
