// The settings record's store: one registry key per setting, its text the key's default value.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "config/password_store.h"
#include "config/text_cut.h"

#define SETTINGS_KEY_FORMAT "Tindrell\\%s"
#define READ_LIMIT 2048

namespace {

HKEY OpenSettingKey(const char* name) {
  char path[300];
  snprintf(path, sizeof path, SETTINGS_KEY_FORMAT, name);
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// The stored text, at most READ_LIMIT bytes with its terminator; empty when it cannot be read.
// Returns the bytes read, a NUL inside the text included.
LONG ReadStored(const char* name, char* value) {
  value[0] = '\0';
  HKEY key = OpenSettingKey(name);
  if (!key) return 0;
  LONG size = READ_LIMIT;
  if (RegQueryValueA(key, nullptr, value, &size) != ERROR_SUCCESS || size < 1) {
    value[0] = '\0';
    size = 1;
  }
  RegCloseKey(key);
  return size - 1;
}

// A NUL inside a user name or password would cut it unseen; as a line break the check refuses it.
void MarkNulAsLineBreak(char* value, LONG length) {
  for (LONG i = 0; i < length; ++i)
    if (value[i] == '\0') value[i] = '\n';
}

void ReadUser(char* buffer, int capacity) {
  char value[READ_LIMIT];
  MarkNulAsLineBreak(value, ReadStored("User", value));
  CopyCut(buffer, capacity, value);
}

}  // namespace

int DecodeFlag(const char* text) { return strncmp(text, "on", 2) == 0; }

int DecodeNumber(const char* text) {
  long long n = strtoll(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

int ReadFlag(const char* name) {
  char value[READ_LIMIT];
  ReadStored(name, value);
  return DecodeFlag(value);
}

void ReadText(const char* name, char* buffer, int capacity) {
  char value[READ_LIMIT];
  ReadStored(name, value);
  CopyCut(buffer, capacity, value);
}

int ReadNumber(const char* name) {
  char value[READ_LIMIT];
  ReadStored(name, value);
  return DecodeNumber(value);
}

void WriteText(const char* name, const char* text) {
  HKEY key = OpenSettingKey(name);
  if (!key) return;
  RegSetValueA(key, nullptr, REG_SZ, text, static_cast<DWORD>(strlen(text)));
  RegCloseKey(key);
}

void WriteFlag(const char* name, int flag) { WriteText(name, flag ? "on" : "off"); }

void WriteNumber(const char* name, int n) {
  char text[16];
  snprintf(text, sizeof text, "%d", n);
  WriteText(name, text);
}

void SetDefaultSettings(Settings* s) {
  memset(s, 0, sizeof *s);
  s->Port = 110;
  s->Interval = 5;
  s->ProgramOptions = 1;
}

void ApplyInterval(int interval) {
  if (interval <= App.MinInterval) interval = App.MinInterval;
  // A longer period would not fit a signed 32-bit count of milliseconds.
  if (interval > MAX_INTERVAL) interval = MAX_INTERVAL;
  App.settings.Interval = interval;
  App.CheckPeriodMs = interval * 60 * 1000;
}

void ReadPassword() {
  char stored[READ_LIMIT];
  MarkNulAsLineBreak(stored, ReadStored("Password", stored));
  // A sealed value that cannot be opened is kept in the store, and never sent as an empty password.
  SetLastError(ERROR_SUCCESS);
  App.PasswordUnreadable = !UnprotectPassword(stored, App.settings.Password, sizeof App.settings.Password);
  // A locked keyring has not lost the key: a later check reads the password again.
  if (App.PasswordUnreadable && GetLastError() == static_cast<DWORD>(NTE_BAD_KEY_STATE))
    App.PasswordUnreadable = PASSWORD_KEYRING_LOCKED;
  // A plain password of an older store is the password itself.
  SecureZeroMemory(stored, sizeof stored);
}

void LoadSettings() {
  Settings& s = App.settings;
  s.ErrorMessages = ReadFlag("ErrorMessages");
  s.Logging = ReadFlag("Logging");
  s.Sound = ReadFlag("Sound");
  s.RunProgram = ReadFlag("RunProgram");

  ReadText("POPAddress", s.POPAddress, sizeof s.POPAddress);
  ReadUser(s.User, sizeof s.User);
  ReadPassword();
  ReadText("SoundFile", s.SoundFile, sizeof s.SoundFile);
  ReadText("ProgramFile", s.ProgramFile, sizeof s.ProgramFile);
  ReadText("ProgramCmdLine", s.ProgramCmdLine, sizeof s.ProgramCmdLine);
  ReadText("ProgramDir", s.ProgramDir, sizeof s.ProgramDir);

  s.ProgramOptions = ReadNumber("ProgramOptions");
  s.WhenToPlaySound = ReadNumber("WhenToPlaySound");
  s.WhenToRunProgram = ReadNumber("WhenToRunProgram");

  if (s.ProgramOptions < 1 || s.ProgramOptions > 3) {
    s.ProgramOptions = 1;
    WriteNumber("ProgramOptions", 1);
  }
  s.Port = ReadNumber("Port");
  if (s.Port == 0) {
    s.Port = 110;
    WriteNumber("Port", 110);
  }
  s.Interval = ReadNumber("Interval");
  if (s.Interval == 0) {
    s.Interval = 5;
    WriteNumber("Interval", 5);
  }
  ApplyInterval(s.Interval);

  s.Security = ReadNumber("Security");
  if (s.Security != SECURITY_TLS && s.Security != SECURITY_STARTTLS) s.Security = SECURITY_NONE;
  ReadText("CertificatePin", s.CertificatePin, sizeof s.CertificatePin);
  s.Notify = ReadFlag("Notify");
  s.WhenToNotify = ReadNumber("WhenToNotify");
}

static void WritePassword() {
  const char* password = App.settings.Password;
  // Until the user enters a new one, the sealed value that could not be opened stays as it is.
  if (App.PasswordUnreadable && !*password) return;
  App.PasswordUnreadable = 0;
  if (!*password) {
    WriteText("Password", "");
    return;
  }
  // A password that cannot be protected is not stored at all rather than stored readable.
  std::string sealed = ProtectPassword(password);
  if (!sealed.empty()) WriteText("Password", sealed.c_str());
}

void SaveSettings() {
  const Settings& s = App.settings;
  WriteText("POPAddress", s.POPAddress);
  WriteText("User", s.User);
  WritePassword();
  WriteText("SoundFile", s.SoundFile);
  WriteText("ProgramFile", s.ProgramFile);
  WriteNumber("Port", s.Port);
  WriteNumber("Interval", s.Interval);
  WriteFlag("ErrorMessages", s.ErrorMessages);
  WriteFlag("Logging", s.Logging);
  WriteFlag("Sound", s.Sound);
  WriteFlag("RunProgram", s.RunProgram);
  WriteText("ProgramCmdLine", s.ProgramCmdLine);
  WriteText("ProgramDir", s.ProgramDir);
  WriteNumber("WhenToPlaySound", s.WhenToPlaySound);
  WriteNumber("WhenToRunProgram", s.WhenToRunProgram);
  WriteNumber("ProgramOptions", s.ProgramOptions);
  WriteNumber("Security", s.Security);
  WriteText("CertificatePin", s.CertificatePin);
  WriteFlag("Notify", s.Notify);
  WriteNumber("WhenToNotify", s.WhenToNotify);
}
