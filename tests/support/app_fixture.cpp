// The in-process program fixture: App, windows, store and log reset for every test.
#include "support/app_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "app/tray_faces.h"
#include "testing.h"

AppFixture::AppFixture() {
  platform_testing::ResetWindows();
  platform_testing::SetMessageBoxHook(nullptr);
  platform_testing::ClearPlayedSounds();
  App = AppState{};
  App.SessionSocket = INVALID_SOCKET;
  snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s/Tindrell.log", logFolder.Path().c_str());
}

AppFixture::~AppFixture() {
  platform_testing::SetMessageBoxHook(nullptr);
  if (App.MainWindow != nullptr && IsWindow(App.MainWindow)) DestroyWindow(App.MainWindow);
  if (App.SocketsReady) CleanupSockets();
  platform_testing::ResetWindows();
  platform_testing::SetMessageBoxHook(nullptr);
  App.LogFilePath[0] = '\0';  // the folder goes with the fixture
}

void AppFixture::StartProgram(bool firstCheck) {
  App.instance = nullptr;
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
  wc.lpfnWndProc = MainWindowProc;
  wc.lpszClassName = "Tindrell";
  RegisterClassA(&wc);  // refused after the first test: the class stays registered

  App.ModalBusy = firstCheck ? 0 : 1;
  App.MainWindow =
      CreateWindowExA(WS_EX_TOOLWINDOW, "Tindrell", "Tindrell", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  App.ModalBusy = 0;
  ShowWindow(App.MainWindow, SW_HIDE);
  FillTrayEntry(IconIdle, "Tindrell");
  Shell_NotifyIconA(NIM_ADD, &App.TrayEntry);
  App.CheckTimer = SetTimer(App.MainWindow, ID_TIMER_CHECK, static_cast<UINT>(App.CheckPeriodMs), nullptr);
}

std::string AppFixture::Log() const { return ReadFileBytes(logFolder.Path() + "/Tindrell.log"); }

std::vector<std::string> AppFixture::LogMessages() const {
  std::vector<std::string> messages;
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line)) messages.push_back(line.size() >= 26 && line[24] == ':' ? line.substr(26) : line);
  return messages;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) { return platform_testing::PumpUntil(done, timeoutMs); }
