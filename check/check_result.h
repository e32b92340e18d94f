// The result of a check: tip, face, sound and program, and what counts as new mail.
#pragma once
#include <cstddef>
#include <ctime>

// Shows the count read from the STAT reply and fires the alerts that are due.
void ShowCheckResult(int count);
// The check's time on the 12-hour clock, e.g. "4:05:09 PM".
void FormatCheckTime(const struct tm* t, char* buffer, size_t capacity);
// Whether an alert with this flag and "when" setting fires for count after lastCount.
int AlertDue(int flag, int when, int count, int lastCount);
// The balloon's text for the rule that fired: the new messages, or all that wait.
void FormatBalloonText(int when, int count, int lastCount, char* buffer, size_t capacity);
