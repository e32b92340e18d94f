// The retry table and its one timer.
#include "check/check_retry.h"

#include "app/app_state.h"

const char kNoNetworkText[] = "Error:  No network connection.\n";

bool IsPassingFailure(int wsaError) {
  switch (wsaError) {
    case WSAHOST_NOT_FOUND:
    case WSATRY_AGAIN:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

int RetryDelayMs(int run, int intervalMs) {
  int delay = run <= 1 ? RETRY_FIRST_MS : run == 2 ? RETRY_SECOND_MS : intervalMs;
  if (delay > intervalMs) delay = intervalMs;
  return delay < RETRY_FIRST_MS ? RETRY_FIRST_MS : delay;
}

void CancelRetry() {
  if (App.RetryTimer != 0) KillTimer(App.MainWindow, App.RetryTimer);
  App.RetryTimer = 0;
  App.RetryDelayMs = 0;
}

void ScheduleRetry() {
  CancelRetry();
  int delay = RetryDelayMs(App.FailureRun + 1, App.CheckPeriodMs);
  if (delay >= App.CheckPeriodMs) return;
  App.RetryDelayMs = delay;
  App.RetryTimer = SetTimer(App.MainWindow, ID_TIMER_RETRY, static_cast<UINT>(delay), nullptr);
}

void OnRetryTimer() {
  CancelRetry();
  if (App.ModalBusy == 0) PostMessageA(App.MainWindow, WM_COMMAND, CHECK_NOW_BY_PROGRAM, 0);
}

void EndFailureRun() {
  App.FailureRun = 0;
  CancelRetry();
}
