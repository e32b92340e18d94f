// Timer ticks, tray gestures and the wake-up: they only post commands, the loop does the work.
#include "ui/tray_gestures.h"

#include "app/app_state.h"
#include "app/network_watch.h"
#include "check/check.h"
#include "check/imap_dialogue.h"
#include "check/oauth_signin.h"
#include "check/check_retry.h"
#include "config/activity_log.h"
#include "ui/new_mail_menu.h"

bool OnTimer(WPARAM timerId) {
  switch (timerId) {
    case ID_TIMER_CHECK:
      if (App.ModalBusy == 0) PostMessageA(App.MainWindow, WM_COMMAND, CHECK_NOW_BY_PROGRAM, 0);
      break;
    case ID_TIMER_DBLCLICK:
      LogPrintf("WM_TIMER:ID_TIMER_DBLCLICK\n");
      if (App.ModalBusy == 0) PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
      if (App.ClickTimer != 0) {
        KillTimer(App.MainWindow, App.ClickTimer);
        App.ClickTimer = 0;
      }
      break;
    case ID_TIMER_NETWORK:
      OnNetworkQuiet();
      break;
    default:
      if (!OnDeadlineTimer(timerId) && !OnRetryTimer(timerId) && !OnSignInTimer(timerId)) OnImapTimer(timerId);
      break;
  }
  return false;
}

bool OnPowerBroadcast(WPARAM event) {
  // Going to sleep cuts the sessions: they end here, with no error for what the machine did.
  if (event == PBT_APMSUSPEND) {
    for (int i = 0; i < App.AccountCount; ++i) {
      Session* s = &App.Sessions[i];
      if (s->DeadlineTimer == 0) continue;
      SessionLog(s, "Suspend: session ended\n");
      EndSession(s);
    }
  }
  // Waking up: the mail that came meanwhile is shown now, not at the next tick.
  if (event == PBT_APMRESUMEAUTOMATIC && App.ModalBusy == 0)
    PostMessageA(App.MainWindow, WM_COMMAND, CHECK_NOW_BY_PROGRAM, 0);
  return false;
}

static void ShowTrayMenu() {
  POINT at;
  GetCursorPos(&at);
  if (App.ModalBusy != 0) return;
  SetForegroundWindow(App.MainWindow);
  FillNewMailMenu();
  TrackPopupMenu(App.TrayMenu, 0, at.x, at.y, 0, App.MainWindow, nullptr);
  PostMessageA(App.MainWindow, WM_NULL, 0, 0);
}

bool OnTrayNotify(WPARAM trayId, LPARAM mouseMessage) {
  if (trayId != TRAY_ID) return false;
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      App.ClickTimer = SetTimer(App.MainWindow, ID_TIMER_DBLCLICK, CLICK_PERIOD_MS, nullptr);
      return false;
    case WM_LBUTTONUP:
      LogPrintf("WM_LBUTTONUP\n");
      return false;
    case WM_LBUTTONDBLCLK:
      LogPrintf("WM_LBUTTONDBLCLK\n");
      if (App.ClickTimer != 0) {
        KillTimer(App.MainWindow, App.ClickTimer);
        App.ClickTimer = 0;
      }
      PostMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
      return false;
    case NIN_BALLOONUSERCLICK:
      // A click on the balloon runs the program as a double click does.
      LogPrintf("NIN_BALLOONUSERCLICK\n");
      PostMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
      return false;
    case WM_RBUTTONDOWN:
      ShowTrayMenu();
      return true;
    default:
      return false;
  }
}
