// Process services: the program's own file, memory that must not keep a secret, and threads for work
// that must not block the loop.
#pragma once
#include "base.h"

namespace w32 {

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
// The calling thread's last error, as the calls that document one leave it (CreateMutexA,
// CryptProtectData, CryptUnprotectData).
DWORD GetLastError();
void SetLastError(DWORD error);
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
// Thread handles (the thread runs on to its end on its own) and event handles.
BOOL CloseHandle(HANDLE handle);

typedef HANDLE* PHANDLE;
typedef uint8_t BOOLEAN;
typedef ULONG* PULONG;
typedef ULONG IF_INDEX;
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

// Unnamed events only; an auto-reset event wakes one wait and turns unsignalled again.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);

#define INFINITE 0xFFFFFFFF
#define WT_EXECUTEDEFAULT 0x00000000
typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID context, BOOLEAN timedOut);
// Events only, INFINITE only, WT_EXECUTEDEFAULT only: callback runs each time the event is signalled, on
// the loop's thread (Windows uses a pool thread; the program only posts a message from it).
BOOL RegisterWaitForSingleObject(PHANDLE newWait, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                 ULONG milliseconds, ULONG flags);
// No callback of the wait runs after it returns.
BOOL UnregisterWait(HANDLE waitHandle);

}  // namespace w32

#define ERROR_ALREADY_EXISTS 183L
