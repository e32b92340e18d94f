// The activity log: a time-stamped line per entry beside the program file.
#pragma once
#include <cstdarg>

// Sets App.LogFilePath from the program file's place.
void SetLogFilePath();
// Appends one entry when logging is on; never reports a failure.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, the message opening with "[source] " when source is not null.
void LogVPrintf(const char* source, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// Writes the 24-character time stamp of the given local time (buffer of 25 bytes or more).
struct tm;
void FormatLogTime(const struct tm* t, char* buffer);
// Turns each CR LF of text into LF in place, for a write whose text mode adds the CR.
void DropCrBeforeLf(char* text);
