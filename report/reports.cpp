// Network and launch error reports, and the launch of the user's program.
#include "report/reports.h"

#include <cstdio>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_result.h"
#include "config/activity_log.h"

// Turns failures into words for the user, shown in a message box or written to the log. A launch
// reaches ReportLaunchError only when the shell returns a failure code, and the table below
// supplies the text. A failed check goes through ReportCheckError, which logs it, may box it and
// then hands on a one-line copy. App.ModalBusy is held while that box is open.
struct LaunchError {
  int code;
  const char* text;
};

static const LaunchError kLaunchErrors[] = {
    {0, "The operating system is out of memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied access to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .exe file is invalid (non-Win32" ANSI_REGISTERED_SIGN " .exe or error in .exe image)."},
    {26, "A sharing violation occurred."},
    {27, "The file name association is incomplete or invalid."},
    {28, "The DDE transaction could not be completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
    {31, "There is no application associated with the given file name extension."},
    {32, "The specified dynamic-link library was not found."},
};

const char* LaunchErrorText(int code) {
  for (const LaunchError& error : kLaunchErrors)
    if (error.code == code) return error.text;
  return "Unknown error.";
}

void ReportLaunchError(int code, int showBox) {
  const char* text = LaunchErrorText(code);
  if (showBox)
    MessageBoxA(nullptr, text, "Tindrell", MB_OK);
  else
    LogPrintf("%s\n", text);
}

void LaunchProgram(int showBox) {
  const Settings& s = App.settings;
  INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, nullptr, s.ProgramFile, s.ProgramCmdLine, s.ProgramDir, s.ProgramOptions));
  // ShellExecuteA signals success with a value above 32, so 2 is reported as a missing file while
  // 33 passes silently.
  if (result <= 32) ReportLaunchError(static_cast<int>(result), showBox);
}

void OnRunProgram() { LaunchProgram(App.settings.ErrorMessages); }

void FormatBoxCaption(const Session* s, char* caption, size_t capacity) {
  char name[sizeof App.Accounts[0].Name];
  if (App.AccountCount > 1) {
    snprintf(caption, capacity, "Tindrell - %s", AccountName(&App.Accounts[s->Account], name, sizeof name));
  } else {
    snprintf(caption, capacity, "Tindrell");
  }
}

void ReportCheckError(Session* s, const char* message) {
  char text[2048];
  char caption[128];
  snprintf(text, sizeof text, "%s", message);
  SessionLog(s, "%s", text);
  // One box per run of failed checks: the retries that follow say it on the face and in the tip.
  s->FailureRun++;
  // A first failure that meets an open box is only logged, and the next one gets no box either, as
  // it finds FailureRun at 2 unless the count was reset.
  if (App.settings.ErrorMessages && App.ModalBusy == 0 && s->FailureRun == 1) {
    FormatBoxCaption(s, caption, sizeof caption);
    // MessageBoxA dispatches messages while it waits, so another session can fail meanwhile; the
    // flag keeps that one from opening a second box.
    App.ModalBusy = 1;
    MessageBoxA(nullptr, text, caption, MB_OK);
    App.ModalBusy = 0;
  }
  // The line breaks go only now, because the log and the box keep them: "a\nb\n" becomes "a b ".
  for (char* p = text; *p; ++p)
    if (*p == '\n') *p = ' ';
  ShowCheckError(s, text);
}
