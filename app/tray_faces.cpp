// The notification-area entry's record and the one operation that changes its face.
#include "app/tray_faces.h"

#include <cstdio>

#include "app/app_state.h"

// The largest face drawn (res/icons) that fits the system's small icon, so a scaled desktop gets a sharp face.
static int FaceSide() {
  static const int kDrawnSides[] = {48, 32, 24, 16};
  const int room = GetSystemMetrics(SM_CXSMICON);
  for (int side : kDrawnSides)
    if (side <= room) return side;
  return 16;
}

void FillTrayEntry(int icon, const char* tip) {
  NOTIFYICONDATAA& entry = App.TrayEntry;
  // The second version's whole tip: one line per account, or an error with its code.
  entry.cbSize = NOTIFYICONDATAA_V2_SIZE;
  entry.hWnd = App.MainWindow;
  entry.uID = TRAY_ID;
  entry.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  entry.uCallbackMessage = WM_TRAYICON;
  const int side = FaceSide();
  entry.hIcon = static_cast<HICON>(
      LoadImageA(App.instance, MAKEINTRESOURCEA(icon & 0xFFFF), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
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
