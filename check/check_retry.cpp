// The retry table and each session's retry timer.
#include "check/check_retry.h"

#include "app/app_state.h"
#include "check/check.h"

// Spaces out the attempts after a failure that may pass. ScheduleRetry turns the session's run of
// failures into a delay and arms a timer whose id is ID_TIMER_RETRY plus the account's index;
// OnRetryTimer maps that id back to the session and starts it alone.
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

// The lower bound is applied last and so wins: an interval of 10 s still gives 30 s, while one of
// 60 s cuts the second failure's 2 min to 60 s.
int RetryDelayMs(int run, int intervalMs) {
  int delay = run <= 1 ? RETRY_FIRST_MS : run == 2 ? RETRY_SECOND_MS : intervalMs;
  if (delay > intervalMs) delay = intervalMs;
  return delay < RETRY_FIRST_MS ? RETRY_FIRST_MS : delay;
}

void CancelRetry(Session* s) {
  if (s->RetryTimer != 0) KillTimer(App.MainWindow, s->RetryTimer);
  s->RetryTimer = 0;
  s->RetryDelayMs = 0;
}

void ScheduleRetry(Session* s) {
  CancelRetry(s);
  int delay = RetryDelayMs(s->FailureRun + 1, App.CheckPeriodMs);
  if (delay >= App.CheckPeriodMs) return;
  s->RetryDelayMs = delay;
  s->RetryTimer =
      SetTimer(App.MainWindow, ID_TIMER_RETRY + static_cast<UINT_PTR>(s->Account), static_cast<UINT>(delay), nullptr);
}

bool OnRetryTimer(UINT_PTR timerId) {
  if (timerId < ID_TIMER_RETRY || timerId >= ID_TIMER_RETRY + static_cast<UINT_PTR>(App.AccountCount)) return false;
  Session* s = &App.Sessions[timerId - ID_TIMER_RETRY];
  // A Windows timer repeats until it is killed, so it is stopped even when the attempt is then
  // skipped.
  CancelRetry(s);
  // Only this account is tried again; the face keeps the error until the new result.
  if (App.ModalBusy != 0 || s->DeadlineTimer != 0) return true;
  App.CheckByUser = 0;
  StartSession(s);
  return true;
}

void EndFailureRun(Session* s) {
  s->FailureRun = 0;
  CancelRetry(s);
}
