// The program's entry: start-up in its order, the message loop, the shutdown line at exit.
#include <cstdlib>

#include "app/app_state.h"
#include "app/tray_faces.h"
#include "config/activity_log.h"

AppState App;

static void LogShutdown() { LogPrintf("Tindrell shutting down.\n"); }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  atexit(LogShutdown);

  App.instance = instance;
  App.MainWindow = nullptr;
  App.TrayMenu = nullptr;
  App.ModalBusy = 0;
  App.SessionStep = 0;
  App.SessionSocket = INVALID_SOCKET;
  App.SocketsReady = 0;
  App.CheckTimer = 0;
  App.ClickTimer = 0;
  App.MinInterval = 3;
  App.CheckPeriodMs = 300000;
  App.LastCount = 0;
  SetDefaultSettings(&App.settings);

  LoadSettings();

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

  SetLogFilePath();
  LogPrintf("Tindrell starting.\n");

  App.MainWindow = CreateWindowExA(WS_EX_TOOLWINDOW, "Tindrell", "Tindrell", 0, 0, 0, 0, 0, nullptr, nullptr,
                                   instance, nullptr);
  ShowWindow(App.MainWindow, SW_HIDE);
  UpdateWindow(App.MainWindow);

  FillTrayEntry(IconIdle, "Tindrell");
  Shell_NotifyIconA(NIM_ADD, &App.TrayEntry);

  App.CheckTimer = SetTimer(App.MainWindow, ID_TIMER_CHECK, static_cast<UINT>(App.CheckPeriodMs), nullptr);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
