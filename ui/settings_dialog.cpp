// The Settings dialog: every setting edited, tried out and stored, and the check timer restarted.
#include "ui/settings_dialog.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "report/reports.h"
#include "ui/account_chooser.h"
#include "ui/busy_dialog.h"
#include "ui/program_options_dialog.h"

// App.settings is both the source and the target: opening the dialog copies it into the controls,
// and OK reads them back, saves the result and starts a new check timer. The two file paths take a
// shorter way, because each edit or browse writes them into App.settings at once, so the test
// buttons act on what is on screen. SettingsProc passes the commands to one switch, which also
// greys out the controls of a switched-off feature and adapts the port to the chosen security.
// List positions serve directly as the stored numbers, so entry order matters.
static const char kSoundFilter[] = "WAV Files\0*.wav\0\0";
// Each entry is a pair of shown text and pattern, both ended by a NUL, and an empty string closes
// the list. Semicolons join several patterns in one entry.
static const char kProgramFilter[] = "Executable Files\0*.exe;*.com;*.bat;*.cmd\0\0";

// The position of an entry is the value kept in the setting: 0 for mail, 1 for new mail. Inserting
// or reordering entries would change the meaning of settings already stored.
static void FillWhenList(HWND hDlg, int listId, int selected) {
  SendDlgItemMessageA(hDlg, listId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("when there is mail"));
  SendDlgItemMessageA(hDlg, listId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("when there is new mail"));
  // An index outside the list selects nothing.
  SendDlgItemMessageA(hDlg, listId, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The order must match the SECURITY_ constants, since the selected position is compared with
// SECURITY_TLS and stored in Security as it is.
static void FillSecurityList(HWND hDlg, int selected) {
  SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("SSL/TLS"));
  SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("STARTTLS"));
  SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

static void FillProtocolList(HWND hDlg, int selected) {
  SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("POP3"));
  SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("IMAP"));
  SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The usual ports, by protocol and whether TLS starts with the first byte (STARTTLS uses the plain one).
static const char* const kDefaultPorts[2][2] = {{"110", "995"}, {"143", "993"}};

// The usual ports follow the choices of protocol and security. A port the user typed otherwise stays.
static void OnConnectionChosen(HWND hDlg) {
  char number[16];
  GetDlgItemTextA(hDlg, IDC_PORT, number, sizeof number);
  int security = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_GETCURSEL, 0, 0));
  int protocol = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_GETCURSEL, 0, 0));
  const char* port = kDefaultPorts[protocol == PROTOCOL_IMAP][security == SECURITY_TLS];
  for (const auto& usual : kDefaultPorts)
    for (const char* known : usual)
      if (DecodeNumber(number) == DecodeNumber(known)) SetDlgItemTextA(hDlg, IDC_PORT, port);
}

// The check box itself is left out, so that it can switch the group on again. Disabled controls
// keep their contents, and OnSettingsOK still reads them.
static void EnableSoundControls(HWND hDlg, BOOL enable) {
  EnableWindow(GetDlgItem(hDlg, IDC_SOUNDFILE), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_BROWSESOUND), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_TESTSOUND), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_WHENTOPLAYSOUND), enable);
}

static void EnableProgramControls(HWND hDlg, BOOL enable) {
  EnableWindow(GetDlgItem(hDlg, IDC_PROGRAMFILE), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_BROWSEPROGRAM), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_PROGRAMOPTIONS), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_TESTPROGRAM), enable);
  EnableWindow(GetDlgItem(hDlg, IDC_WHENTORUNPROGRAM), enable);
}

static void EnableNotifyControls(HWND hDlg, BOOL enable) { EnableWindow(GetDlgItem(hDlg, IDC_WHENTONOTIFY), enable); }

// The settings as they were when the dialog opened: the fields and Program Options write into
// App.settings as they are edited (the test buttons use them), and Cancel puts these back.
static Settings SettingsBefore;

static void OnSettingsInit(HWND hDlg) {
  const Settings& s = App.settings;
  SettingsBefore = s;
  char number[16];

  snprintf(number, sizeof number, "%d", s.Interval);
  SetDlgItemTextA(hDlg, IDC_INTERVAL, number);
  SetDlgItemTextA(hDlg, IDC_SOUNDFILE, s.SoundFile);
  SetDlgItemTextA(hDlg, IDC_PROGRAMFILE, s.ProgramFile);

  SendDlgItemMessageA(hDlg, IDC_POPADDRESS, EM_LIMITTEXT, 256, 0);
  SendDlgItemMessageA(hDlg, IDC_USER, EM_LIMITTEXT, 256, 0);
  SendDlgItemMessageA(hDlg, IDC_PASSWORD, EM_LIMITTEXT, 256, 0);
  SendDlgItemMessageA(hDlg, IDC_PORT, EM_LIMITTEXT, 9, 0);
  SendDlgItemMessageA(hDlg, IDC_INTERVAL, EM_LIMITTEXT, 9, 0);
  SendDlgItemMessageA(hDlg, IDC_SOUNDFILE, EM_LIMITTEXT, 260, 0);
  // The program field gets the sound field's limit: both are taken only up to 259 characters.
  SendDlgItemMessageA(hDlg, IDC_PROGRAMFILE, EM_LIMITTEXT, 260, 0);

  CheckDlgButton(hDlg, IDC_ERRORMESSAGES, s.ErrorMessages ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_LOGGING, s.Logging ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_PLAYSOUND, s.Sound ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_RUNPROGRAM, s.RunProgram ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_NOTIFY, s.Notify ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_STARTWITHSYSTEM, s.StartWithSystem ? BST_CHECKED : BST_UNCHECKED);

  FillWhenList(hDlg, IDC_WHENTOPLAYSOUND, s.WhenToPlaySound);
  FillWhenList(hDlg, IDC_WHENTORUNPROGRAM, s.WhenToRunProgram);
  FillWhenList(hDlg, IDC_WHENTONOTIFY, s.WhenToNotify);
  FillSecurityList(hDlg, SECURITY_NONE);
  FillProtocolList(hDlg, PROTOCOL_POP3);
  InitAccountChooser(hDlg);

  EnableSoundControls(hDlg, s.Sound ? TRUE : FALSE);
  EnableProgramControls(hDlg, s.RunProgram ? TRUE : FALSE);
  EnableNotifyControls(hDlg, s.Notify ? TRUE : FALSE);
}

// The open-file dialog writes the chosen path straight into file (a Settings field of 260 bytes),
// which also gives it the current path as the name to start with.
static void BrowseForFile(HWND hDlg, int editId, char* file, const char* filter) {
  // The folder is what precedes the last separator: C:\Sounds\ding.wav gives C:\Sounds. A bare
  // file name has no folder part and leaves the string empty.
  char initialDir[260];
  strcpy(initialDir, App.settings.SoundFile);
  char* cut = strrchr(initialDir, PATH_SEPARATOR_CHAR);
  if (cut != nullptr)
    *cut = '\0';
  else
    initialDir[0] = '\0';

  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  // This is the shorter, older layout of the structure; the memset above leaves the fields not set
  // here at zero.
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  ofn.hwndOwner = hDlg;
  ofn.hInstance = App.instance;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrInitialDir = initialDir;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling returns zero, and the edit field then keeps its text.
  if (GetOpenFileNameA(&ofn)) SetDlgItemTextA(hDlg, editId, file);
}

// Set by OK when an account's server settings or pin changed, or one was added: they are tried out at once.
static bool serverChanged;

static bool SameServer(const AccountSettings& x, const AccountSettings& y) {
  return strcmp(x.POPAddress, y.POPAddress) == 0 && x.Port == y.Port && strcmp(x.User, y.User) == 0 &&
         strcmp(x.Password, y.Password) == 0 && x.Security == y.Security &&
         strcmp(x.CertificatePin, y.CertificatePin) == 0;
}

static void OnSettingsOK(HWND hDlg) {
  Settings& s = App.settings;
  int countBefore = App.AccountCount;
  AccountSettings before[MAX_ACCOUNTS];  // holds the old passwords: wiped below
  memcpy(before, App.Accounts, sizeof before);
  char number[16];

  TakeEditedAccounts(hDlg);
  GetDlgItemTextA(hDlg, IDC_INTERVAL, number, sizeof number);
  // Raised to MinInterval and limited to a period that fits; the value in force is what is stored.
  ApplyInterval(DecodeNumber(number));

  GetDlgItemTextA(hDlg, IDC_SOUNDFILE, s.SoundFile, sizeof s.SoundFile);
  GetDlgItemTextA(hDlg, IDC_PROGRAMFILE, s.ProgramFile, sizeof s.ProgramFile);

  s.ErrorMessages = IsDlgButtonChecked(hDlg, IDC_ERRORMESSAGES) == BST_CHECKED;
  s.Logging = IsDlgButtonChecked(hDlg, IDC_LOGGING) == BST_CHECKED;
  s.Sound = IsDlgButtonChecked(hDlg, IDC_PLAYSOUND) == BST_CHECKED;
  s.RunProgram = IsDlgButtonChecked(hDlg, IDC_RUNPROGRAM) == BST_CHECKED;
  s.Notify = IsDlgButtonChecked(hDlg, IDC_NOTIFY) == BST_CHECKED;
  s.StartWithSystem = IsDlgButtonChecked(hDlg, IDC_STARTWITHSYSTEM) == BST_CHECKED;

  s.WhenToPlaySound = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_WHENTOPLAYSOUND, CB_GETCURSEL, 0, 0));
  s.WhenToRunProgram = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_WHENTORUNPROGRAM, CB_GETCURSEL, 0, 0));
  s.WhenToNotify = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_WHENTONOTIFY, CB_GETCURSEL, 0, 0));

  SaveSettings();
  RestartIdlingSessions();

  if (App.CheckTimer != 0) {
    KillTimer(App.MainWindow, App.CheckTimer);
    App.CheckTimer = 0;
  }
  App.CheckTimer = SetTimer(App.MainWindow, ID_TIMER_CHECK, static_cast<UINT>(App.CheckPeriodMs), nullptr);
  serverChanged = App.AccountCount > countBefore;
  for (int i = 0; i < App.AccountCount && i < countBefore; ++i)
    serverChanged = serverChanged || !SameServer(before[i], App.Accounts[i]);
  SecureZeroMemory(before, sizeof before);
}

static INT_PTR OnSettingsCommandMessage(HWND hDlg, WPARAM wParam) {
  Settings& s = App.settings;
  int code = HIWORD(wParam);
  if (OnAccountCommand(hDlg, LOWORD(wParam), code)) return TRUE;
  switch (LOWORD(wParam)) {
    case IDC_PLAYSOUND:
      if (code != BN_CLICKED) return FALSE;
      EnableSoundControls(hDlg, IsDlgButtonChecked(hDlg, IDC_PLAYSOUND) == BST_CHECKED);
      return TRUE;
    case IDC_RUNPROGRAM:
      if (code != BN_CLICKED) return FALSE;
      EnableProgramControls(hDlg, IsDlgButtonChecked(hDlg, IDC_RUNPROGRAM) == BST_CHECKED);
      return TRUE;
    case IDC_NOTIFY:
      if (code != BN_CLICKED) return FALSE;
      EnableNotifyControls(hDlg, IsDlgButtonChecked(hDlg, IDC_NOTIFY) == BST_CHECKED);
      return TRUE;
    case IDC_SECURITY:
    case IDC_PROTOCOL:
      if (code != CBN_SELCHANGE) return FALSE;
      OnConnectionChosen(hDlg);
      return TRUE;
    case IDC_SOUNDFILE:
      if (code != EN_CHANGE) return FALSE;
      GetDlgItemTextA(hDlg, IDC_SOUNDFILE, s.SoundFile, sizeof s.SoundFile);
      return TRUE;
    case IDC_PROGRAMFILE:
      if (code != EN_CHANGE) return FALSE;
      GetDlgItemTextA(hDlg, IDC_PROGRAMFILE, s.ProgramFile, sizeof s.ProgramFile);
      return TRUE;
    case IDC_BROWSESOUND:
      BrowseForFile(hDlg, IDC_SOUNDFILE, s.SoundFile, kSoundFilter);
      return TRUE;
    case IDC_TESTSOUND:
      PlaySoundA(s.SoundFile, nullptr, SND_FILENAME);
      return TRUE;
    case IDC_BROWSEPROGRAM:
      BrowseForFile(hDlg, IDC_PROGRAMFILE, s.ProgramFile, kProgramFilter);
      return TRUE;
    case IDC_TESTPROGRAM:
      LaunchProgram(1);  // always a box here
      return TRUE;
    case IDC_PROGRAMOPTIONS:
      RunProgramOptionsDialog(hDlg);
      return TRUE;
    case IDOK:
      if (!EditedAccountsValid(hDlg)) return TRUE;
      OnSettingsOK(hDlg);
      EndDialog(hDlg, IDOK);
      return TRUE;
    case IDCANCEL:
      App.settings = SettingsBefore;
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

static INT_PTR CALLBACK SettingsProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      OnSettingsInit(hDlg);
      // The server's address gets the focus, as before there was an account chooser above it: posted, so
      // that it comes after the dialog manager's own first focus.
      PostMessageA(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_POPADDRESS)), TRUE);
      return TRUE;
    case WM_COMMAND:
      return OnSettingsCommandMessage(hDlg, wParam);
    default:
      return FALSE;
  }
}

void OnSettingsCommand() {
  serverChanged = false;
  RunBusyDialog(IDD_SETTINGS, SettingsProc);
  // The user waits to see whether the new server works: checked now, the timer running from here.
  if (serverChanged) PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
}
