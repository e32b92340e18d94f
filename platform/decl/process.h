// Process services: the program's own file.
#pragma once
#include "base.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);

}  // namespace w32
