// Process services: the program's own file, memory that must not keep a secret, and threads for work
// that must not block the loop.
#pragma once
#include "base.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
// Fills with zeros in a way the compiler never leaves out; returns ptr.
PVOID SecureZeroMemory(PVOID ptr, SIZE_T count);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
// Default security and stack size only; flags must be 0 (the thread runs at once).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
// A named mutex in the session's namespace, owned by its first creator until it exits; a later
// creation of the same name sets ERROR_ALREADY_EXISTS. Neither attributes nor initial ownership.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
// The error of the last CreateMutexA on this thread.
DWORD GetLastError();
// Thread handles only: the thread runs on to its end on its own.
BOOL CloseHandle(HANDLE handle);

}  // namespace w32

#define ERROR_ALREADY_EXISTS 183L
