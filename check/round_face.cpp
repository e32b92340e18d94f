// RoundFace and FormatRoundTip: what several accounts' results come to on the one tray entry.
#include "check/round_face.h"

#include <cstdio>
#include <cstring>

#include "app/tray_faces.h"
#include "config/text_cut.h"

int RoundFace(const Session* sessions, int count) {
  bool running = false, anyResult = false, mail = false, error = false;
  for (int i = 0; i < count; ++i) {
    const Session& s = sessions[i];
    if (s.Result == RESULT_PENDING) {
      running = running || s.DeadlineTimer != 0 || s.Socket != INVALID_SOCKET || s.Resolving;
      continue;
    }
    anyResult = true;
    if (s.Result == RESULT_ERROR) error = true;
    if (s.Result == RESULT_COUNT && s.Count > 0) mail = true;
  }
  if (!anyResult) return running ? IconChecking : IconIdle;
  if (mail) return IconMail;
  if (error) return IconError;
  return IconNoMail;
}

static void FormatResult(const Session& s, char* text, size_t capacity) {
  if (s.Result == RESULT_COUNT) snprintf(text, capacity, "%d", s.Count);
  else if (s.Result == RESULT_ERROR) snprintf(text, capacity, "error");
  else snprintf(text, capacity, "checking");
}

// The tip with every name cut to at most nameLimit bytes; returns the length it needs.
static size_t ComposeTip(const Session* sessions, const AccountSettings* accounts, int count, const char* head,
                         size_t nameLimit, char* tip, size_t capacity) {
  size_t used = static_cast<size_t>(snprintf(tip, capacity, "%s", head));
  bool full = false;  // the lines that fit are the first ones, whole
  for (int i = 0; i < count; ++i) {
    char name[sizeof accounts[0].Name];
    char cut[sizeof accounts[0].Name];
    char result[16];
    AccountName(&accounts[i], name, sizeof name);
    CopyCut(cut, static_cast<int>(nameLimit + 1 < sizeof cut ? nameLimit + 1 : sizeof cut), name);
    FormatResult(sessions[i], result, sizeof result);
    char line[sizeof cut + sizeof result + 4];
    int length = snprintf(line, sizeof line, "\n%s: %s", cut, result);
    if (!full && used + static_cast<size_t>(length) < capacity) {
      memcpy(tip + used, line, static_cast<size_t>(length) + 1);
    } else {
      full = true;
    }
    used += static_cast<size_t>(length);
  }
  return used;
}

void FormatRoundTip(const Session* sessions, const AccountSettings* accounts, int count, const struct tm* t,
                    char* tip, size_t capacity) {
  int hour = t->tm_hour % 12;
  char head[32];
  snprintf(head, sizeof head, "Tindrell - %d:%02d %s", hour == 0 ? 12 : hour, t->tm_min, t->tm_hour < 12 ? "AM" : "PM");
  for (size_t limit = sizeof accounts[0].Name - 1; limit > 0; --limit)
    if (ComposeTip(sessions, accounts, count, head, limit, tip, capacity) < capacity) return;
  // Even one-letter names do not fit: as many whole lines as leave room for the mark of the rest.
  static const char kMore[] = "\n...";
  ComposeTip(sessions, accounts, count, head, 1, tip, capacity);
  size_t keep = strlen(tip);
  if (keep > capacity - sizeof kMore) {
    keep = capacity - sizeof kMore;
    while (keep > 0 && tip[keep] != '\n') --keep;
  }
  memcpy(tip + keep, kMore, sizeof kMore);
}
