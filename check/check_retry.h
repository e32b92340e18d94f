// After a failure that may pass (a look-up failure, a refused or reset connection, a deadline), the next
// attempt comes soon: 30 s, then 2 min, then at the interval. A success ends the run of failures.
#pragma once
#include "win32.h"

extern const char kNoNetworkText[];

#define RETRY_FIRST_MS 30000
#define RETRY_SECOND_MS 120000

// Whether a failed step's socket error may pass by itself (the server's refusals never come here).
bool IsPassingFailure(int wsaError);
// The wait before the next attempt after the run-th failure in a row, within [30 s, interval].
int RetryDelayMs(int run, int intervalMs);
// Arms ID_TIMER_RETRY for the failure about to be reported (the next of App.FailureRun); none when the
// interval's own tick comes as soon.
void ScheduleRetry();
// Handler of ID_TIMER_RETRY.
void OnRetryTimer();
// Stops a retry that is waiting (a check starts).
void CancelRetry();
// A check succeeded: the run of failures is over.
void EndFailureRun();
