// The in-process program fixture: App, windows, store and log reset for every test.
#include "support/app_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "app/startup.h"
#include "check/check.h"
#include "testing.h"

AppFixture::AppFixture() {
  platform_testing::ResetWindows();
  platform_testing::SetMessageBoxHook(nullptr);
  platform_testing::ClearPlayedSounds();
  platform_testing::ClearBalloons();
  App = AppState{};
  App.AccountCount = 1;
  for (int i = 0; i < MAX_ACCOUNTS; ++i) {
    SetDefaultAccount(&App.Accounts[i]);
    ResetSession(&App.Sessions[i], i);
  }
  snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s/Tindrell.log", logFolder.Path().c_str());
}

AppFixture::~AppFixture() {
  platform_testing::SetMessageBoxHook(nullptr);
  platform_testing::SetResolverHook(nullptr);
  if (App.MainWindow != nullptr && IsWindow(App.MainWindow)) EndAllSessions();  // a check cut short frees what it held
  if (App.MainWindow != nullptr && IsWindow(App.MainWindow)) DestroyWindow(App.MainWindow);
  if (App.SocketsReady) CleanupSockets();
  platform_testing::ResetWindows();
  platform_testing::SetMessageBoxHook(nullptr);
  App.LogFilePath[0] = '\0';  // the folder goes with the fixture
}

void AppFixture::StartProgram(bool firstCheck) {
  SetDefaults(nullptr);
  LoadSettings();
  RegisterMainWindowClass(nullptr);  // refused after the first test: the class stays registered
  // OnCreate posts the first check only while no dialog or box is open.
  App.ModalBusy = firstCheck ? 0 : 1;
  CreateMainWindow(nullptr);
  App.ModalBusy = 0;
  ShowIdleFaceAndStartTimer();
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
