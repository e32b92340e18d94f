// SecureZeroMemory: zeros that stay written even when the memory is never read again.
#include <cstring>

#include "win32_decls.h"

namespace w32 {

PVOID SecureZeroMemory(PVOID ptr, SIZE_T count) {
  explicit_bzero(ptr, count);
  return ptr;
}

}  // namespace w32
