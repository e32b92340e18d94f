// The steps of start-up that make the state, the hidden window, the tray entry and the timer.
#include "app/startup.h"

#include "app/app_state.h"
#include "app/tray_faces.h"

#include <cstring>

// Builds the state that the window procedure and its handlers share through App, then the hidden
// window and the tray entry that rely on it. SetDefaults must run before the others, and the class
// must be registered before the window is created by its name. The mutex and the registered
// message numbers are left alone here, because TakeSingleInstance has already set them.
void SetDefaults(HINSTANCE instance) {
  App.instance = instance;
  App.MainWindow = nullptr;
  App.TrayMenu = nullptr;
  App.ModalBusy = 0;
  App.SocketsReady = 0;
  App.CheckTimer = 0;
  App.ClickTimer = 0;
  App.MinInterval = 3;
  App.CheckPeriodMs = 300000;
  App.CheckSerial = 0;
  App.CheckByUser = 0;
  App.CheckDeadlineMs = CHECK_DEADLINE_MS;
  memset(&App.Alerts, 0, sizeof App.Alerts);
  App.NetworkChange = {};
  App.NetworkWait = nullptr;
  App.HaveDefaultRoute = 0;
  App.DefaultRoute = {};
  App.NetworkQuietTimer = 0;
  App.NetworkQuietMs = NETWORK_QUIET_MS;
  SetDefaultSettings(&App.settings);
  App.AccountCount = 1;
  for (int i = 0; i < MAX_ACCOUNTS; ++i) {
    SetDefaultAccount(&App.Accounts[i]);
    ResetSession(&App.Sessions[i], i);
  }
}

void RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = "Tindrell";
  RegisterClassA(&wc);
}

void CreateMainWindow(HINSTANCE instance) {
  // OnCreate runs inside this call, while App.MainWindow is still null, so it works with the
  // handle it is given; the check it posts waits for the message loop.
  App.MainWindow = CreateWindowExA(WS_EX_TOOLWINDOW, "Tindrell", "Tindrell", 0, 0, 0, 0, 0, nullptr, nullptr,
                                   instance, nullptr);
  ShowWindow(App.MainWindow, SW_HIDE);
  UpdateWindow(App.MainWindow);
}

void ShowIdleFaceAndStartTimer() {
  FillTrayEntry(IconIdle, "Tindrell");
  Shell_NotifyIconA(NIM_ADD, &App.TrayEntry);
  App.CheckTimer = SetTimer(App.MainWindow, ID_TIMER_CHECK, static_cast<UINT>(App.CheckPeriodMs), nullptr);
}
