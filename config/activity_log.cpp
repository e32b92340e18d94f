// The activity log: its place beside the program file, the time stamp and the writer.
#include "config/activity_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app_state.h"

#define LOG_FILE_NAME "Tindrell.log"
#define LOG_LINE_SIZE 512

void SetLogFilePath() {
  char path[sizeof App.LogFilePath];
  App.LogFilePath[0] = '\0';
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A cut program path would name some other folder: then no log at all.
  if (length == 0 || length >= sizeof path) return;
  char* separator = strrchr(path, PATH_SEPARATOR_CHAR);
  if (!separator) {
    snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s", LOG_FILE_NAME);
    return;
  }
  separator[1] = '\0';
  int needed = snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s%s", path, LOG_FILE_NAME);
  if (needed < 0 || static_cast<size_t>(needed) >= sizeof App.LogFilePath) {
    App.LogFilePath[0] = '\0';
    return;
  }
  // An installed copy cannot write beside itself: the log goes to the user's own store.
  RedirectUnwritablePath(App.LogFilePath, sizeof App.LogFilePath);
}

void FormatLogTime(const struct tm* t, char* buffer) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  snprintf(buffer, 25, "%s %s %02d %02d:%02d:%02d %04d", kDays[t->tm_wday % 7], kMonths[t->tm_mon % 12],
           t->tm_mday % 100, t->tm_hour % 100, t->tm_min % 100, t->tm_sec % 100, (t->tm_year + 1900) % 10000);
}

void DropCrBeforeLf(char* text) {
  char* to = text;
  for (const char* from = text; *from; ++from)
    if (!(from[0] == '\r' && from[1] == '\n')) *to++ = *from;
  *to = '\0';
}

void LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVPrintf(nullptr, format, args);
  va_end(args);
}

void LogVPrintf(const char* source, const char* format, va_list given) {
  if (!App.settings.Logging || !App.LogFilePath[0]) return;
  char line[LOG_LINE_SIZE];
  time_t now = time(nullptr);
  FormatLogTime(localtime(&now), line);
  strcat(line, ": ");
  // The source's name, cut to leave room for the message.
  if (source) snprintf(line + strlen(line), LOG_LINE_SIZE / 4, "[%s] ", source);
  size_t prefix = strlen(line);

  va_list args;
  va_copy(args, given);
  int needed = vsnprintf(line + prefix, sizeof line - prefix, format, args);
  va_end(args);
  if (needed < 0) return;
  // A line longer than the buffer (a long reply) is written whole.
  char* whole = line;
  if (prefix + static_cast<size_t>(needed) >= sizeof line) {
    whole = static_cast<char*>(malloc(prefix + static_cast<size_t>(needed) + 1));
    if (!whole) return;
    memcpy(whole, line, prefix);
    va_copy(args, given);
    vsnprintf(whole + prefix, static_cast<size_t>(needed) + 1, format, args);
    va_end(args);
  }
  // A message carries a command's own CR LF ("send QUIT\r\n"): where text mode adds a CR, that is one too many.
  if (TEXT_MODE_ADDS_CR) DropCrBeforeLf(whole);
  // Appended in text mode like "a+t", but private to the user and never through a link.
  int file = _open(App.LogFilePath, _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (file >= 0) {
    long end = _lseek(file, 0, SEEK_END);
    unsigned int length = static_cast<unsigned int>(strlen(whole));
    // On a full disk part of a line can land: it is cut off, so the line is lost whole and the next starts clean.
    if (_write(file, whole, length) != static_cast<int>(length) && end >= 0) (void)!_chsize(file, end);
    _close(file);
  }
  if (whole != line) free(whole);
}
