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
#include "report/reports.h"

void FormatCheckTime(const struct tm* t, char* buffer, size_t capacity) {
  int hour = t->tm_hour % 12;
  if (hour == 0) hour = 12;
  snprintf(buffer, capacity, "%d:%02d:%02d %s", hour, t->tm_min, t->tm_sec, t->tm_hour < 12 ? "AM" : "PM");
}

int AlertDue(int flag, int when, int count, int lastCount) {
  return flag && (when == 0 || (when == 1 && count > lastCount));
}

void FormatBalloonText(int when, int count, int lastCount, char* buffer, size_t capacity) {
  if (when == 1) {
    // New are those beyond the previous count; a negative count before left none waiting.
    int fresh = count - (lastCount > 0 ? lastCount : 0);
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
    if (!due.NotifyLines[i][0] || used >= capacity) continue;
    used += static_cast<size_t>(snprintf(text + used, capacity - used, "%s%s", used ? "\n" : "", due.NotifyLines[i]));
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
  for (int i = 0; i < App.AccountCount; ++i) App.Sessions[i].Result = RESULT_PENDING;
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

// Adds the account's line to the round's notification: its name first when there are several.
static void AddNotifyLine(const Session* s, int count) {
  char line[32];
  FormatBalloonText(App.settings.WhenToNotify, count, s->LastCount, line, sizeof line);
  char* kept = App.Alerts.NotifyLines[s->Account];
  if (App.AccountCount > 1) {
    char name[sizeof App.Accounts[0].Name];
    snprintf(kept, sizeof App.Alerts.NotifyLines[0], "%s: %s", AccountName(&App.Accounts[s->Account], name, sizeof name),
             line);
  } else {
    snprintf(kept, sizeof App.Alerts.NotifyLines[0], "%s", line);
  }
  App.Alerts.Notify = 1;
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
    snprintf(resultText, sizeof resultText, "%s - %s - %d messages waiting", "Tindrell", timeText, count);
    SetTrayState(count <= 0 ? IconNoMail : IconMail, resultText);
  } else {
    ShowRoundFace();
  }

  // All compare with the account's previous count. It is replaced before they fire: a launch error
  // box runs a nested loop, and a check that begins in it must find this count, and keep its own.
  const Settings& g = App.settings;
  if (count > 0 && AlertDue(g.Notify, g.WhenToNotify, count, s->LastCount)) AddNotifyLine(s, count);
  if (count > 0 && AlertDue(g.Sound, g.WhenToPlaySound, count, s->LastCount)) App.Alerts.Sound = 1;
  if (count > 0 && AlertDue(g.RunProgram, g.WhenToRunProgram, count, s->LastCount)) App.Alerts.Program = 1;
  s->LastCount = count;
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
