// Basic Win32 types and macros that every other declaration header uses.
#pragma once
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

namespace w32 {

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits, since long has 64 on 64-bit Linux; a status such as 0xC000000D must turn
// negative for BCRYPT_SUCCESS to reject it.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef char CHAR;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef LONG* PLONG;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef DWORD COLORREF;

// Handles are distinct pointer types so that mixing them up does not compile.
#define W32_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  typedef struct name##__* name
W32_DECLARE_HANDLE(HWND);
W32_DECLARE_HANDLE(HINSTANCE);
W32_DECLARE_HANDLE(HMENU);
W32_DECLARE_HANDLE(HICON);
W32_DECLARE_HANDLE(HBRUSH);
W32_DECLARE_HANDLE(HFONT);
W32_DECLARE_HANDLE(HDC);
W32_DECLARE_HANDLE(HKEY);
#undef W32_DECLARE_HANDLE
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef void* HLOCAL;
typedef HKEY* PHKEY;

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

}  // namespace w32

// The halves are unsigned: a coordinate of -1 packed as 0xFFFF reads back as 65535 unless the
// caller casts it to a signed 16-bit type.
#define LOWORD(l) ((w32::WORD)(((w32::DWORD)(l)) & 0xffff))
#define HIWORD(l) ((w32::WORD)((((w32::DWORD)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((w32::WORD)(((w32::BYTE)(a)) | (((w32::WORD)((w32::BYTE)(b))) << 8)))
#define LOBYTE(w) ((w32::BYTE)(((w32::DWORD)(w)) & 0xff))
#define HIBYTE(w) ((w32::BYTE)((((w32::DWORD)(w)) >> 8) & 0xff))
#define MAKELONG(a, b) ((w32::LONG)(((w32::WORD)(a)) | (((w32::DWORD)((w32::WORD)(b))) << 16)))
// The DWORD step stops sign extension: with 64-bit pointers, MAKELPARAM(0, 0x8000) gives
// 0x80000000 and not 0xFFFFFFFF80000000.
#define MAKELPARAM(l, h) ((w32::LPARAM)(w32::DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((w32::WPARAM)(w32::DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEA(i) ((w32::LPSTR)((w32::ULONG_PTR)((w32::WORD)(i))))
// A pointer value below 0x10000 is taken as a number made by MAKEINTRESOURCEA, so this must be
// tested before the pointer is read as a string.
#define IS_INTRESOURCE(p) ((((w32::ULONG_PTR)(p)) >> 16) == 0)
// Red sits in the lowest byte: RGB(1, 2, 3) is 0x00030201, the reverse of the usual 0xRRGGBB
// notation.
#define RGB(r, g, b) \
  ((w32::COLORREF)(((w32::BYTE)(r) | ((w32::WORD)((w32::BYTE)(g)) << 8)) | (((w32::DWORD)(w32::BYTE)(b)) << 16)))
#define GetRValue(c) LOBYTE(c)
// The WORD cast drops blue before the shift: 0x030201 becomes 0x0201, then 2.
#define GetGValue(c) LOBYTE(((w32::WORD)(c)) >> 8)
#define GetBValue(c) LOBYTE((c) >> 16)

#define ERROR_SUCCESS 0L
#define MAX_PATH 260
