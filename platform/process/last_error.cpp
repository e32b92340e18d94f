// GetLastError and SetLastError: one error code per thread, set by the calls that document it.
#include "internal.h"

namespace w32 {
namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

}  // namespace w32
