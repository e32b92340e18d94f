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
// How many of count are new: by the ids when this check's listing judged, else beyond the previous count.
int NewMessages(const Session* s, int count);
// Whether an alert with this flag and "when" setting fires with fresh new messages.
int AlertDue(int flag, int when, int fresh);
// The balloon's text for the rule that fired: the new messages, or all that wait.
void FormatBalloonText(int when, int count, int fresh, char* buffer, size_t capacity);
// "Sender: Subject" of a new message, cut to fit.
void FormatNewMessageLine(const NewMessage* m, char* buffer, size_t capacity);
// The longest line of the notification: five messages and "and N more" fit its 255 bytes.
#define NOTIFY_LINE_LIMIT 40
