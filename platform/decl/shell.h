// Shell: the notification-area entry and opening programs, documents and links.
#pragma once
#include <cstddef>

#include "base.h"

namespace w32 {

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[64];
};
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCmd);

}  // namespace w32

// The record without the fields later shell versions added.
#define NOTIFYICONDATAA_V1_SIZE offsetof(w32::NOTIFYICONDATAA, szTip[64])
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
