// The activity log: a time-stamped line per entry beside the program file.
#pragma once

// Sets App.LogFilePath from the program file's place.
void SetLogFilePath();
// Appends one entry when logging is on; never reports a failure.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the 24-character time stamp of the given local time (buffer of 25 bytes or more).
struct tm;
void FormatLogTime(const struct tm* t, char* buffer);
