// ShowCheckResult: the tip with the check's time, the face, and the round's sound, program and notification.
#include "check/check_result.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/app_state.h"
#include "app/tray_balloon.h"
#include "app/tray_faces.h"
#include "check/check_retry.h"
#include "check/round_face.h"
#include "config/text_cut.h"
#include "report/reports.h"

void FormatCheckTime(const struct tm* t, char* buffer, size_t capacity) {
  int hour = t->tm_hour % 12;
  if (hour == 0) hour = 12;
  snprintf(buffer, capacity, "%d:%02d:%02d %s", hour, t->tm_min, t->tm_sec, t->tm_hour < 12 ? "AM" : "PM");
}

int NewMessages(const Session* s, int count) {
  if (s->NewByIds) return s->NewCount;
  // New are those beyond the previous count; a negative count before left none waiting.
  return count - (s->LastCount > 0 ? s->LastCount : 0);
}

int AlertDue(int flag, int when, int fresh) { return flag && (when == 0 || (when == 1 && fresh > 0)); }

void FormatBalloonText(int when, int count, int fresh, char* buffer, size_t capacity) {
  if (when == 1) {
    snprintf(buffer, capacity, fresh == 1 ? "%d new message" : "%d new messages", fresh);
  } else {
    snprintf(buffer, capacity, count == 1 ? "%d message waiting" : "%d messages waiting", count);
  }
}

// The alerts the round owes, taken away so that a check begun in a nested loop finds none.
static RoundAlerts TakeRoundAlerts() {
  RoundAlerts due = App.Alerts;
  memset(&App.Alerts, 0, sizeof App.Alerts);
  return due;
}

// The notification's text: the lines of the accounts that called for it, in the accounts' order.
static void FormatNotifyText(const RoundAlerts& due, char* text, size_t capacity) {
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < MAX_ACCOUNTS; ++i) {
    if (!due.NotifyLines[i][0]) continue;
    char part[sizeof due.NotifyLines[0] + 1];
    snprintf(part, sizeof part, "%s%s", used ? "\n" : "", due.NotifyLines[i]);
    // Cut on a character boundary when the accounts' lines do not all fit.
    CopyCut(text + used, static_cast<int>(capacity - used), part);
    used = strlen(text);
  }
}

static void FireAlerts(const RoundAlerts& due) {
  char text[256];
  FormatNotifyText(due, text, sizeof text);
  // The balloon comes first; the sound ends before the program starts.
  if (due.Notify) ShowTrayBalloon("Tindrell", text);
  if (due.Sound) PlaySoundA(App.settings.SoundFile, NULL, SND_FILENAME);
  if (due.Program) LaunchProgram(App.settings.ErrorMessages);
}

void BeginRound() {
  RoundAlerts owed = TakeRoundAlerts();
  // A session that idles takes part only in a check the user asked for: it keeps its result otherwise.
  for (int i = 0; i < App.AccountCount; ++i)
    if (!App.Sessions[i].Idling || App.CheckByUser) App.Sessions[i].Result = RESULT_PENDING;
  FireAlerts(owed);
}

static bool RoundComplete() {
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Result == RESULT_PENDING) return false;
  return true;
}

static void ShowRoundFace() {
  char tip[sizeof App.TrayEntry.szTip];
  time_t now = time(NULL);
  FormatRoundTip(App.Sessions, App.Accounts, App.AccountCount, localtime(&now), tip, sizeof tip);
  SetTrayState(RoundFace(App.Sessions, App.AccountCount), tip);
}

void FormatNewMessageLine(const NewMessage* m, char* buffer, size_t capacity) {
  char line[sizeof m->Sender + sizeof m->Subject + 2];
  const char* separator = m->Sender[0] && m->Subject[0] ? ": " : "";
  snprintf(line, sizeof line, "%s%s%s", m->Sender, separator, m->Subject);
  CopyCut(buffer, static_cast<int>(capacity), line);
}

// Adds a line to the account's part of the round's notification, its name first when there are several; cut to fit.
static void AddNotifyLine(const Session* s, const char* text) {
  char line[NOTIFY_LINE_LIMIT + 1];
  char name[sizeof App.Accounts[0].Name];
  char whole[sizeof name + sizeof line + 2];
  CopyCut(line, sizeof line, text);
  if (App.AccountCount > 1) {
    snprintf(whole, sizeof whole, "%s: %s", AccountName(&App.Accounts[s->Account], name, sizeof name), line);
    CopyCut(line, sizeof line, whole);
  }
  char* kept = App.Alerts.NotifyLines[s->Account];
  size_t used = strlen(kept);
  snprintf(whole, sizeof whole, "%s%s", used > 0 ? "\n" : "", line);
  CopyCut(kept + used, static_cast<int>(sizeof App.Alerts.NotifyLines[0] - used), whole);
  App.Alerts.Notify = 1;
}

// The account's part of the notification: who wrote the new messages and about what when their
// headers were read, else how many there are.
static void AddNotifyLines(const Session* s, int count, int fresh) {
  char line[NOTIFY_LINE_LIMIT + 1];
  int listed = 0;
  App.Alerts.NotifyLines[s->Account][0] = '\0';  // a later check of the round replaces the account's part
  if (App.settings.WhenToNotify == 1 && s->NewByIds) {
    for (int i = 0; i < s->FreshDone; ++i) {
      if (!s->Fresh[i].Sender[0] && !s->Fresh[i].Subject[0]) continue;
      FormatNewMessageLine(&s->Fresh[i], line, sizeof line);
      AddNotifyLine(s, line);
      ++listed;
    }
  }
  if (listed == 0) {
    FormatBalloonText(App.settings.WhenToNotify, count, fresh, line, sizeof line);
  } else if (fresh > listed) {
    snprintf(line, sizeof line, "and %d more", fresh - listed);
  } else {
    return;
  }
  AddNotifyLine(s, line);
}

// The new messages whose headers were read go to the front of the run's list, the newest first.
static void RememberNewMail(const Session* s) {
  for (int i = s->FreshDone - 1; i >= 0; --i) {
    if (!s->Fresh[i].Sender[0] && !s->Fresh[i].Subject[0]) continue;
    memmove(&App.RecentMail[1], &App.RecentMail[0], sizeof App.RecentMail - sizeof App.RecentMail[0]);
    FormatNewMessageLine(&s->Fresh[i], App.RecentMail[0], sizeof App.RecentMail[0]);
    if (App.RecentMailCount < RECENT_MAIL_LIMIT) App.RecentMailCount++;
  }
}

void ShowCheckResult(Session* s, int count) {
  s->Result = RESULT_COUNT;
  s->Count = count;
  EndFailureRun(s);
  if (App.AccountCount == 1) {
    char timeText[128];
    char resultText[200];
    time_t now = time(NULL);
    FormatCheckTime(localtime(&now), timeText, sizeof timeText);
    // IMAP counts the unread messages, POP3 those the server holds.
    const char* what = App.Accounts[s->Account].Protocol != PROTOCOL_IMAP ? "messages waiting"
                       : count == 1                                      ? "unread message"
                                                                         : "unread messages";
    snprintf(resultText, sizeof resultText, "%s - %s - %d %s", "Tindrell", timeText, count, what);
    SetTrayState(count <= 0 ? IconNoMail : IconMail, resultText);
  } else {
    ShowRoundFace();
  }

  // All compare with the account's previous check. It is replaced before they fire: a launch error
  // box runs a nested loop, and a check that begins in it must find this count, and keep its own.
  const Settings& g = App.settings;
  int fresh = NewMessages(s, count);
  if (s->NewByIds) RememberNewMail(s);
  if (count > 0 && AlertDue(g.Notify, g.WhenToNotify, fresh)) AddNotifyLines(s, count, fresh);
  if (count > 0 && AlertDue(g.Sound, g.WhenToPlaySound, fresh)) App.Alerts.Sound = 1;
  if (count > 0 && AlertDue(g.RunProgram, g.WhenToRunProgram, fresh)) App.Alerts.Program = 1;
  s->LastCount = count;
  s->NewByIds = 0;
  if (RoundComplete()) FireAlerts(TakeRoundAlerts());
}

void ShowCheckError(Session* s, const char* text) {
  s->Result = RESULT_ERROR;
  if (App.AccountCount == 1) {
    SetTrayState(IconError, text);
  } else {
    ShowRoundFace();
  }
  if (RoundComplete()) FireAlerts(TakeRoundAlerts());
}
