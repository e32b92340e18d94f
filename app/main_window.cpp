// The hidden main window: its message routing, creation, destruction and commands.
#include "app/app_state.h"
#include "app/network_watch.h"
#include "app/single_instance.h"
#include "check/check.h"
#include "check/check_retry.h"
#include "check/oauth_signin.h"
#include "check/oauth_token.h"
#include "check/server_lookup.h"
#include "report/reports.h"
#include "ui/about_dialog.h"
#include "ui/first_start.h"
#include "ui/new_mail_menu.h"
#include "ui/settings_dialog.h"
#include "ui/tray_gestures.h"

static bool OnCreate(HWND hwnd) {
  App.TrayMenu = GetSubMenu(LoadMenuA(App.instance, MAKEINTRESOURCEA(IDR_TRAYMENU)), 0);
  InitSockets();
  StartNetworkWatch(hwnd);
  if (App.ModalBusy == 0) {
    PostMessageA(hwnd, WM_COMMAND, CHECK_NOW_BY_PROGRAM, 0);
    if (!AnyServerSet()) PostMessageA(hwnd, WM_FIRST_START, 0, 0);
  }
  return true;
}

static bool OnDestroy() {
  StopNetworkWatch();
  for (int i = 0; i < App.AccountCount; ++i) {
    CancelRetry(&App.Sessions[i]);
    ChannelForgetCredential(&App.Sessions[i]);
  }
  CleanupSockets();
  Shell_NotifyIconA(NIM_DELETE, &App.TrayEntry);
  // The image the entry showed is no longer shown anywhere.
  DestroyIcon(App.TrayEntry.hIcon);
  App.TrayEntry.hIcon = nullptr;
  if (App.CheckTimer != 0) {
    KillTimer(App.MainWindow, App.CheckTimer);
    App.CheckTimer = 0;
  }
  PostQuitMessage(0);
  return false;
}

static bool OnCommand(WPARAM wParam) {
  // A message of New Mail opens the mail program, as a double click does.
  if (IsNewMailCommand(LOWORD(wParam))) {
    OnRunProgram();
    return false;
  }
  switch (LOWORD(wParam)) {
    case IDM_EXIT:
      DestroyWindow(App.MainWindow);
      return true;
    case IDM_CHECK_NOW:
      // A check the user started may ask them about the server's certificate.
      App.CheckByUser = HIWORD(wParam) != CHECK_BY_PROGRAM;
      StartCheck();
      break;
    case IDM_RUN_PROGRAM:
      OnRunProgram();
      break;
    case IDM_SETTINGS:
      OnSettingsCommand();
      break;
    case IDM_ABOUT:
      OnAboutCommand();
      break;
    default:
      break;
  }
  return false;
}

// The hidden window has no close of its own: Alt+F4 on it (the system menu's close) is not an exit.
// A real close request (WM_CLOSE from the system, a signal on Linux) still ends the program.
static bool OnSysCommand(WPARAM command) { return (command & 0xFFF0) == SC_CLOSE; }

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool taken = false;
  // Registered messages get their numbers at run time: they cannot be cases.
  if (msg != 0 && msg == App.CheckNowMessage) return OnSecondStart(), 0;
  if (msg != 0 && msg == App.TaskbarCreatedMessage) return OnTaskbarCreated(), 0;
  switch (msg) {
    case WM_CREATE:   taken = OnCreate(hwnd); break;
    case WM_DESTROY:  taken = OnDestroy(); break;
    case WM_COMMAND:  taken = OnCommand(wParam); break;
    case WM_TIMER:    taken = OnTimer(wParam); break;
    case WM_SOCKET:   taken = OnSocket(wParam, lParam); break;
    case WM_LOOKUP:   taken = OnLookup(wParam, lParam); break;
    case WM_TOKEN:    taken = OnToken(lParam); break;
    case WM_SIGNIN_SOCKET: taken = OnSignInSocket(wParam, lParam); break;
    case WM_FIRST_START: taken = OnFirstStart(); break;
    case WM_POWERBROADCAST: taken = OnPowerBroadcast(wParam); break;
    case WM_NETWORKCHANGE: taken = OnNetworkChange(); break;
    case WM_TRAYICON: taken = OnTrayNotify(wParam, lParam); break;
    case WM_SYSCOMMAND: taken = OnSysCommand(wParam); break;
    default: break;
  }
  return taken ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
}
