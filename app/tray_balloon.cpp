// The balloon from the notification-area entry: its own record, so the face's record stays as it is.
#include "app/tray_balloon.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"

int ShowTrayBalloon(const char* title, const char* text) {
  NOTIFYICONDATAA balloon;
  memset(&balloon, 0, sizeof balloon);
  // The balloon's fields came with the second version of the record.
  balloon.cbSize = NOTIFYICONDATAA_V2_SIZE;
  balloon.hWnd = App.MainWindow;
  balloon.uID = TRAY_ID;
  // The face shown now is the balloon's icon: it says which check spoke.
  balloon.uFlags = NIF_INFO | NIF_ICON;
  balloon.hIcon = App.TrayEntry.hIcon;
  snprintf(balloon.szInfoTitle, sizeof balloon.szInfoTitle, "%s", title);
  snprintf(balloon.szInfo, sizeof balloon.szInfo, "%s", text);
  balloon.dwInfoFlags = NIIF_USER;
  return Shell_NotifyIconA(NIM_MODIFY, &balloon);
}
