// Starting and stopping the socket library.
#include "app/app_state.h"

int InitSockets() {
  App.SocketsReady = 0;
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    MessageBoxA(App.MainWindow, "Error:  WSAStartup failed", "Tindrell", MB_OK);
    return 0;
  }
  // WSAStartup can succeed with a version other than the requested 1.1, low byte major; that
  // successful start still has to be balanced by WSACleanup.
  if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
    WSACleanup();
    MessageBoxA(App.MainWindow, "Error:  Unsupported Winsock version", "Tindrell", MB_OK);
    return 0;
  }
  App.SocketsReady = 1;
  return 1;
}

void CleanupSockets() {
  WSACleanup();
  App.SocketsReady = 0;
}
