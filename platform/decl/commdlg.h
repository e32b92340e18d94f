// Common dialogs: the open-file dialog.
#pragma once
#include <cstddef>

#include "base.h"

namespace w32 {

// Describes one exchange: the caller fills an OPENFILENAMEA, passes its address to
// GetOpenFileNameA, and reads the chosen path back from the buffer it supplied.
typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// OPENFILENAME_SIZE_VERSION_400A is the offset of pvReserved, so inserting or moving a member
// ahead of it changes the size callers announce in lStructSize.
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);

}  // namespace w32

// The record as it was before the fields later versions added.
#define OPENFILENAME_SIZE_VERSION_400A offsetof(w32::OPENFILENAMEA, pvReserved)
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
