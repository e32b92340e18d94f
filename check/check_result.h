// The result of a round of checks: tip, face, sound, program and notification, and what counts as new mail.
#pragma once
#include <cstddef>
#include <ctime>

#include "check/session.h"

// A round begins: alerts still owed by a round cut short fire first, then every result is pending.
void BeginRound();
// Shows the count read from the session's STAT reply; the alerts fire once the round has every result.
void ShowCheckResult(Session* s, int count);
// Shows the session's failure (its report's text, lines joined by blanks) on the face.
void ShowCheckError(Session* s, const char* text);
// The check's time on the 12-hour clock, e.g. "4:05:09 PM".
void FormatCheckTime(const struct tm* t, char* buffer, size_t capacity);
// Whether an alert with this flag and "when" setting fires for count after lastCount.
int AlertDue(int flag, int when, int count, int lastCount);
// The balloon's text for the rule that fired: the new messages, or all that wait.
void FormatBalloonText(int when, int count, int lastCount, char* buffer, size_t capacity);
