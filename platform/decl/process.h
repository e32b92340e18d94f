// Process services: the program's own file, memory that must not keep a secret, and threads for work
// that must not block the loop.
#pragma once
#include "base.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
// The calling thread's last error, as the calls that document one leave it.
DWORD GetLastError();
void SetLastError(DWORD error);
// Fills with zeros in a way the compiler never leaves out; returns ptr.
PVOID SecureZeroMemory(PVOID ptr, SIZE_T count);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef DWORD* LPDWORD;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
// Default security and stack size only; flags must be 0 (the thread runs at once).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
// Thread handles only: the thread runs on to its end on its own.
BOOL CloseHandle(HANDLE handle);

}  // namespace w32
