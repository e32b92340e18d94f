// ShowCheckResult: the tip with the check's time, the face, the sound and the program.
#include "check/check_result.h"

#include <cstdio>
#include <ctime>

#include "app/app_state.h"
#include "app/tray_balloon.h"
#include "app/tray_faces.h"
#include "check/check_retry.h"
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

void ShowCheckResult(int count) {
  char timeText[128];
  char resultText[200];
  time_t now = time(NULL);

  FormatCheckTime(localtime(&now), timeText, sizeof timeText);
  snprintf(resultText, sizeof resultText, "%s - %s - %d messages waiting", "Tindrell", timeText, count);
  SetTrayState(count <= 0 ? IconNoMail : IconMail, resultText);
  EndFailureRun();

  // All compare with the previous check's count. It is replaced before they fire: a launch error
  // box runs a nested loop, and a check that begins in it must find this count, and keep its own.
  int showBalloon = count > 0 && AlertDue(App.settings.Notify, App.settings.WhenToNotify, count, App.LastCount);
  char balloonText[64] = "";
  if (showBalloon) FormatBalloonText(App.settings.WhenToNotify, count, App.LastCount, balloonText, sizeof balloonText);
  int playSound = count > 0 && AlertDue(App.settings.Sound, App.settings.WhenToPlaySound, count, App.LastCount);
  int runProgram = count > 0 && AlertDue(App.settings.RunProgram, App.settings.WhenToRunProgram, count, App.LastCount);
  App.LastCount = count;
  // The balloon comes first; the sound ends before the program starts.
  if (showBalloon) ShowTrayBalloon("Tindrell", balloonText);
  if (playSound) PlaySoundA(App.settings.SoundFile, NULL, SND_FILENAME);
  if (runProgram) LaunchProgram(App.settings.ErrorMessages);
}
