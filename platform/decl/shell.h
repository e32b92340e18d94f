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
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
};
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCmd);
typedef LONG HRESULT;
// CSIDL_LOCAL_APPDATA only, with or without CSIDL_FLAG_CREATE; token NULL; path holds MAX_PATH bytes.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

}  // namespace w32

#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define S_OK ((w32::HRESULT)0)
#define E_FAIL ((w32::HRESULT)0x80004005L)
#define SUCCEEDED(hr) (((w32::HRESULT)(hr)) >= 0)

// The record without the fields later shell versions added.
#define NOTIFYICONDATAA_V1_SIZE offsetof(w32::NOTIFYICONDATAA, szTip[64])
// The record with the balloon's fields (NIF_INFO).
#define NOTIFYICONDATAA_V2_SIZE sizeof(w32::NOTIFYICONDATAA)
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_INFO 0x00000010
#define NIIF_INFO 0x00000001
#define NIIF_USER 0x00000004  // the record's own icon (NIF_ICON) as the balloon's
// The balloon's click, as the callback message's second parameter.
#define NIN_BALLOONUSERCLICK (WM_USER + 5)
