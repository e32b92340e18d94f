// After a failure that may pass (a look-up failure, a refused or reset connection, a deadline), the
// session's next attempt comes soon: 30 s, then 2 min, then at the interval. A success ends the run.
#pragma once
#include "check/session.h"
#include "win32.h"

extern const char kNoNetworkText[];

#define RETRY_FIRST_MS 30000
#define RETRY_SECOND_MS 120000

// Whether a failed step's socket error may pass by itself (the server's refusals never come here).
bool IsPassingFailure(int wsaError);
// The wait before the next attempt after the run-th failure in a row, within [30 s, interval].
int RetryDelayMs(int run, int intervalMs);
// Arms the session's retry timer for the failure about to be reported (the next of its FailureRun);
// none when the interval's own tick comes as soon.
void ScheduleRetry(Session* s);
// Handler of a session's retry timer; returns whether the timer was one.
bool OnRetryTimer(UINT_PTR timerId);
// Stops the session's retry if one waits (its check starts).
void CancelRetry(Session* s);
// The session's check succeeded: its run of failures is over.
void EndFailureRun(Session* s);
