// The per-user mutex that keeps one copy running, and the registered messages it answers.
#include "app/single_instance.h"

#include "app/app_state.h"
#include "config/activity_log.h"

// "Local\": the session's namespace, so each user's session runs its own copy.
#define INSTANCE_MUTEX_NAME "Local\\Tindrell"
#define CHECK_NOW_MESSAGE_NAME "Tindrell.CheckNow"
#define TASKBAR_CREATED_MESSAGE_NAME "TaskbarCreated"

bool TakeSingleInstance() {
  App.CheckNowMessage = RegisterWindowMessageA(CHECK_NOW_MESSAGE_NAME);
  App.TaskbarCreatedMessage = RegisterWindowMessageA(TASKBAR_CREATED_MESSAGE_NAME);
  // Held until the process ends, as long as the first copy runs.
  App.InstanceMutex = CreateMutexA(nullptr, FALSE, INSTANCE_MUTEX_NAME);
  if (!App.InstanceMutex || GetLastError() != ERROR_ALREADY_EXISTS) return true;
  if (App.CheckNowMessage) PostMessageA(HWND_BROADCAST, App.CheckNowMessage, 0, 0);
  return false;
}

bool OnSecondStart() {
  LogPrintf("Second start: checking now.\n");
  PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
  return true;
}

bool OnTaskbarCreated() {
  // The new shell knows no entry: the record holds the face and tip shown last.
  LogPrintf("Notification area recreated: the entry again.\n");
  if (App.TrayEntry.hIcon) Shell_NotifyIconA(NIM_ADD, &App.TrayEntry);
  return true;
}
