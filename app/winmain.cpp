// The program's entry: start-up in its order, the message loop, the shutdown line at exit.
#include <cstdlib>

#include "app/app_state.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "config/activity_log.h"

AppState App;

static void LogShutdown() { LogPrintf("Tindrell shutting down.\n"); }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // A second copy asks the first to check and leaves before it has shown or logged anything.
  if (!TakeSingleInstance()) return 0;
  atexit(LogShutdown);
  SetDefaults(instance);
  LoadSettings();
  RegisterMainWindowClass(instance);
  SetLogFilePath();
  LogPrintf("Tindrell starting.\n");
  CreateMainWindow(instance);
  ShowIdleFaceAndStartTimer();

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
