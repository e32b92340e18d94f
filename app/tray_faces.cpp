// The notification-area entry's record and the one operation that changes its face.
#include "app/tray_faces.h"

#include <cstdio>

#include "app/app_state.h"

void FillTrayEntry(int icon, const char* tip) {
  NOTIFYICONDATAA& entry = App.TrayEntry;
  // The second version's whole tip: one line per account, or an error with its code.
  entry.cbSize = NOTIFYICONDATAA_V2_SIZE;
  entry.hWnd = App.MainWindow;
  entry.uID = TRAY_ID;
  entry.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  entry.uCallbackMessage = WM_TRAYICON;
  entry.hIcon = static_cast<HICON>(
      LoadImageA(App.instance, MAKEINTRESOURCEA(icon & 0xFFFF), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  snprintf(entry.szTip, sizeof entry.szTip, "%s", tip ? tip : "Tindrell");
}

int SetTrayState(int icon, const char* tip) {
  HICON shown = App.TrayEntry.hIcon;
  FillTrayEntry(icon, tip);
  int result = Shell_NotifyIconA(NIM_MODIFY, &App.TrayEntry);
  // The shell holds its own copy: the image no longer shown is released.
  if (shown) DestroyIcon(shown);
  return result;
}
