// Code page conversion: text in a code page to wide characters and back.
#pragma once
#include "base.h"

namespace w32 {

// One wide character per code point here (UTF-32); Windows uses UTF-16 units. The program only
// passes buffers and counts of units, so it never depends on which.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef BOOL* LPBOOL;

// Flags 0 only. A count of -1 takes the text up to and with its terminator. A capacity of 0 asks
// for the length needed. Returns the units written, 0 on failure (an unknown code page, too small a buffer).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int capacity);
// Flags 0 only; a character the code page cannot hold becomes '?' (defaultChar must be NULL), and
// usedDefaultChar, when given, tells whether one did.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int capacity,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

}  // namespace w32

#define CP_ACP 0
#define CP_UTF8 65001
