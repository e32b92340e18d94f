// The settings record's store: one registry key per setting, its text the key's default value; the first
// account's settings at the top, each further account's under Accounts\<number>.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "config/password_store.h"
#include "config/settings_table.h"
#include "config/start_with_system.h"
#include "config/text_cut.h"

// The user's own half of HKEY_CLASSES_ROOT, named directly: a standard user may write it, and
// some systems' HKEY_CLASSES_ROOT writes go to the machine-wide half instead.
#define TINDRELL_KEY "Software\\Classes\\Tindrell"
#define SETTINGS_KEY_FORMAT TINDRELL_KEY "\\%s"
#define ACCOUNTS_KEY TINDRELL_KEY "\\Accounts"
#define ACCOUNT_KEY_FORMAT TINDRELL_KEY "\\Accounts\\%d"
#define READ_LIMIT 2048
// A sealed refresh token of its field's whole length, with room to tell a longer one.
#define SEALED_READ_LIMIT 8192
// A longer stored value is not read at all.
#define LONGEST_STORED (1024 * 1024)

namespace {

// The key path of a setting: account 0 is the top level, account i the number i + 1 under Accounts.
void SettingPath(int account, const char* name, char* path, size_t capacity) {
  if (account == 0) snprintf(path, capacity, SETTINGS_KEY_FORMAT, name);
  else snprintf(path, capacity, ACCOUNT_KEY_FORMAT "\\%s", account + 1, name);
}

HKEY OpenSettingKey(int account, const char* name) {
  char path[300];
  SettingPath(account, name, path, sizeof path);
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// The machine-wide key of a setting, read only; nullptr without one.
HKEY OpenMachineSettingKey(int account, const char* name) {
  char path[300];
  SettingPath(account, name, path, sizeof path);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool HasValue(HKEY key) { return RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; }

// The stored text, cut to at most limit bytes with its terminator on a character boundary, as a
// longer value is; empty when it cannot be read. Returns the bytes kept, a NUL inside the text included.
// The user's value wins; a value set only for the whole machine is read from there until the
// user saves their own.
LONG ReadStored(int account, const char* name, char* value, LONG limit = READ_LIMIT) {
  value[0] = '\0';
  HKEY key = OpenSettingKey(account, name);
  if (!key) return 0;
  if (!HasValue(key)) {
    if (HKEY machine = OpenMachineSettingKey(account, name)) {
      RegCloseKey(key);
      key = machine;
    }
  }
  LONG size = limit;
  LONG result = RegQueryValueA(key, nullptr, value, &size);
  if (result == ERROR_MORE_DATA && size > 0 && size <= LONGEST_STORED) {
    std::string whole(static_cast<size_t>(size), '\0');
    result = RegQueryValueA(key, nullptr, whole.data(), &size);
    if (result == ERROR_SUCCESS) {
      // A NUL inside stays where it is, so the caller still sees it.
      size_t length = static_cast<size_t>(size > 0 ? size - 1 : 0);
      size_t keep = length < static_cast<size_t>(limit - 1) ? length : static_cast<size_t>(limit - 1);
      if (keep < length) {
        whole[keep] = '\0';
        CopyCut(value, limit, whole.c_str());
        keep = strlen(value);
      } else {
        memcpy(value, whole.data(), keep);
        value[keep] = '\0';
      }
      size = static_cast<LONG>(keep + 1);
    }
    SecureZeroMemory(whole.data(), whole.size());
  }
  if (result != ERROR_SUCCESS || size < 1) {
    value[0] = '\0';
    size = 1;
  }
  RegCloseKey(key);
  return size - 1;
}

void WriteStored(int account, const char* name, const char* text) {
  HKEY key = OpenSettingKey(account, name);
  if (!key) return;
  RegSetValueA(key, nullptr, REG_SZ, text, static_cast<DWORD>(strlen(text)));
  RegCloseKey(key);
}

void WriteStoredNumber(int account, const char* name, int n) {
  char text[16];
  snprintf(text, sizeof text, "%d", n);
  WriteStored(account, name, text);
}

// A NUL inside a user name or password would cut it unseen; as a line break the check refuses it.
void MarkNulAsLineBreak(char* value, LONG length) {
  for (LONG i = 0; i < length; ++i)
    if (value[i] == '\0') value[i] = '\n';
}

char* FieldOf(const SettingEntry& e, int account) {
  char* record = e.PerAccount ? reinterpret_cast<char*>(&App.Accounts[account]) : reinterpret_cast<char*>(&App.settings);
  return record + e.Offset;
}

// Each sealed field and its mark of a stored value that could not be opened.
struct SealedField {
  size_t Field;
  size_t Unreadable;
};
const SealedField kSealedFields[] = {
    {offsetof(AccountSettings, Password), offsetof(AccountSettings, PasswordUnreadable)},
    {offsetof(AccountSettings, OAuthClientSecret), offsetof(AccountSettings, OAuthClientSecretUnreadable)},
    {offsetof(AccountSettings, OAuthRefreshToken), offsetof(AccountSettings, OAuthRefreshTokenUnreadable)},
};

int& UnreadableMark(const SettingEntry& e, int account) {
  char* record = reinterpret_cast<char*>(&App.Accounts[account]);
  for (const SealedField& f : kSealedFields)
    if (f.Field == e.Offset) return *reinterpret_cast<int*>(record + f.Unreadable);
  return App.Accounts[account].PasswordUnreadable;
}

const SettingEntry& EntryNamed(const char* name) {
  int i = 0;
  while (i + 1 < kSettingCount && strcmp(kSettings[i].Name, name) != 0) ++i;
  return kSettings[i];
}

void ReadSealed(const SettingEntry& e, int account) {
  char* field = FieldOf(e, account);
  char stored[SEALED_READ_LIMIT];
  LONG length = ReadStored(account, e.Name, stored, sizeof stored);
  MarkNulAsLineBreak(stored, length);
  // A sealed value that cannot be opened is kept in the store, and never sent as an empty secret.
  // A plain value of an older store (or pasted in by hand) is the secret itself.
  SetLastError(ERROR_SUCCESS);
  int& unreadable = UnreadableMark(e, account);
  unreadable = !UnprotectPassword(stored, field, static_cast<int>(e.Capacity));
  // A locked keyring has not lost the key: a later check reads the secret again.
  if (unreadable && GetLastError() == static_cast<DWORD>(NTE_BAD_KEY_STATE)) unreadable = PASSWORD_KEYRING_LOCKED;
  // A plain token or client secret cut to its field would only be refused: one too long is not taken at all.
  bool cut = strlen(field) < static_cast<size_t>(length) && strncmp(stored, "protected:", 10) != 0;
  if (!unreadable && cut && e.Offset != offsetof(AccountSettings, Password)) {
    SecureZeroMemory(field, e.Capacity);
  }
  SecureZeroMemory(stored, sizeof stored);
}

int RepairedNumber(const SettingEntry& e, int account, int n) {
  bool outside = e.Repair == REPAIR_ZERO ? n == 0 : n < e.Low || n > e.High;
  if (e.Repair == REPAIR_NONE || !outside) return n;
  if (e.Repair != REPAIR_QUIET) WriteStoredNumber(account, e.Name, e.Default);
  return e.Default;
}

void LoadSetting(const SettingEntry& e, int account) {
  char value[READ_LIMIT];
  char* field = FieldOf(e, account);
  switch (e.Kind) {
    case KIND_FLAG:
      ReadStored(account, e.Name, value);
      *reinterpret_cast<int*>(field) = DecodeFlag(value);
      break;
    case KIND_NUMBER:
      ReadStored(account, e.Name, value);
      *reinterpret_cast<int*>(field) = RepairedNumber(e, account, DecodeNumber(value));
      break;
    case KIND_TEXT:
      ReadStored(account, e.Name, value);
      CopyCut(field, static_cast<int>(e.Capacity), value);
      break;
    case KIND_ADDRESS:
      ReadStored(account, e.Name, value);
      CopyCut(field, static_cast<int>(e.Capacity), value);
      // A cut address names some other server: it is not used at all.
      App.Accounts[account].AddressTooLong = strlen(value) >= e.Capacity;
      break;
    case KIND_FINGERPRINT: {
      // As "openssl x509 -fingerprint" prints it, or as the program writes it: the same pin.
      ReadStored(account, e.Name, value);
      size_t kept = 0;
      for (const char* p = value; *p && kept + 1 < e.Capacity; ++p)
        if (*p != ':' && *p != ' ') field[kept++] = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
      field[kept] = '\0';
      break;
    }
    case KIND_USER:
      MarkNulAsLineBreak(value, ReadStored(account, e.Name, value));
      CopyCut(field, static_cast<int>(e.Capacity), value);
      break;
    case KIND_SECRET:
      ReadSealed(e, account);
      break;
  }
}

void WriteSealed(const SettingEntry& e, int account) {
  AccountSettings& a = App.Accounts[account];
  const char* field = FieldOf(e, account);
  int& unreadable = UnreadableMark(e, account);
  // Until the user enters a new one, the sealed value that could not be opened stays as it is, also
  // when its account moved to another number: it goes with it, and never stays for another account.
  if (unreadable && !*field) {
    if (a.StoredAt >= 0 && a.StoredAt != account) {
      char stored[SEALED_READ_LIMIT];
      ReadStored(a.StoredAt, e.Name, stored, sizeof stored);
      WriteStored(account, e.Name, stored);
      SecureZeroMemory(stored, sizeof stored);
    }
    return;
  }
  unreadable = 0;
  if (!*field) {
    WriteStored(account, e.Name, "");
    return;
  }
  // A secret that cannot be protected is not stored at all rather than stored readable.
  std::string sealed = ProtectPassword(field);
  if (!sealed.empty()) WriteStored(account, e.Name, sealed.c_str());
  SecureZeroMemory(sealed.data(), sealed.size());
}

void SaveSetting(const SettingEntry& e, int account) {
  const char* field = FieldOf(e, account);
  switch (e.Kind) {
    case KIND_FLAG: WriteStored(account, e.Name, *reinterpret_cast<const int*>(field) ? "on" : "off"); break;
    case KIND_NUMBER: WriteStoredNumber(account, e.Name, *reinterpret_cast<const int*>(field)); break;
    case KIND_TEXT:
    case KIND_ADDRESS:
    case KIND_FINGERPRINT:
    case KIND_USER: WriteStored(account, e.Name, field); break;
    case KIND_SECRET: WriteSealed(e, account); break;
  }
}

// Whether account number index + 1 has a key under Accounts; the first account always has one.
bool AccountStored(int index) {
  if (index == 0) return true;
  char path[64];
  snprintf(path, sizeof path, ACCOUNT_KEY_FORMAT, index + 1);
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void DeleteAccountKey(int index) {
  char path[64];
  snprintf(path, sizeof path, "Accounts\\%d", index + 1);
  HKEY tindrell = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, TINDRELL_KEY, &tindrell) != ERROR_SUCCESS) return;
  RegDeleteTreeA(tindrell, path);
  RegCloseKey(tindrell);
}

}  // namespace

void RereadPassword(int account) { ReadSealed(EntryNamed("Password"), account); }

void SaveSealedSetting(int account, const char* name) {
  const SettingEntry& e = EntryNamed(name);
  if (e.Kind == KIND_SECRET && strcmp(e.Name, name) == 0) WriteSealed(e, account);
}

int DecodeFlag(const char* text) { return strncmp(text, "on", 2) == 0; }

int DecodeNumber(const char* text) {
  long long n = strtoll(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

int ReadFlag(const char* name) {
  char value[READ_LIMIT];
  ReadStored(0, name, value);
  return DecodeFlag(value);
}

void ReadText(const char* name, char* buffer, int capacity) {
  char value[READ_LIMIT];
  ReadStored(0, name, value);
  CopyCut(buffer, capacity, value);
}

int ReadNumber(const char* name) {
  char value[READ_LIMIT];
  ReadStored(0, name, value);
  return DecodeNumber(value);
}

void WriteText(const char* name, const char* text) { WriteStored(0, name, text); }
void WriteFlag(const char* name, int flag) { WriteText(name, flag ? "on" : "off"); }
void WriteNumber(const char* name, int n) { WriteStoredNumber(0, name, n); }
void WriteAccountText(int account, const char* name, const char* text) { WriteStored(account, name, text); }

void SetDefaultSettings(Settings* s) {
  memset(s, 0, sizeof *s);
  s->Interval = 5;
  s->ProgramOptions = 1;
}

void SetDefaultAccount(AccountSettings* a) {
  memset(a, 0, sizeof *a);
  a->Port = 110;
  a->StoredAt = -1;
}

const char* AccountName(const AccountSettings* a, char* buffer, size_t capacity) {
  if (a->Name[0]) snprintf(buffer, capacity, "%s", a->Name);
  else if (a->User[0] && a->POPAddress[0]) snprintf(buffer, capacity, "%s@%s", a->User, a->POPAddress);
  else snprintf(buffer, capacity, "%s", a->POPAddress[0] ? a->POPAddress : a->User[0] ? a->User : "Account");
  return buffer;
}

void ApplyInterval(int interval) {
  if (interval <= App.MinInterval) interval = App.MinInterval;
  // A longer period would not fit a signed 32-bit count of milliseconds.
  if (interval > MAX_INTERVAL) interval = MAX_INTERVAL;
  App.settings.Interval = interval;
  App.CheckPeriodMs = interval * 60 * 1000;
}

void LoadSettings() {
  App.AccountCount = 1;
  while (App.AccountCount < MAX_ACCOUNTS && AccountStored(App.AccountCount)) App.AccountCount++;
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingEntry& e = kSettings[i];
    if (!e.PerAccount) LoadSetting(e, 0);
    else for (int account = 0; account < App.AccountCount; ++account) LoadSetting(e, account);
  }
  for (int account = 0; account < App.AccountCount; ++account) App.Accounts[account].StoredAt = account;
  ApplyInterval(App.settings.Interval);
  // Never saved yet: as the system has it (a Run value or autostart entry made by hand stays).
  char startWithSystem[8];
  ReadText("StartWithSystem", startWithSystem, sizeof startWithSystem);
  if (!startWithSystem[0]) App.settings.StartWithSystem = StartsWithSystem();
}

void SaveSettings() {
  for (int rank = 1; rank <= kSettingCount; ++rank) {
    for (int i = 0; i < kSettingCount; ++i) {
      const SettingEntry& e = kSettings[i];
      if (e.SaveRank != rank) continue;
      if (!e.PerAccount) SaveSetting(e, 0);
      else for (int account = 0; account < App.AccountCount; ++account) SaveSetting(e, account);
    }
  }
  for (int account = 0; account < App.AccountCount; ++account) App.Accounts[account].StoredAt = account;
  ApplyStartWithSystem(App.settings.StartWithSystem);
  // An account removed in Settings leaves no key behind: the numbers stay dense.
  for (int account = App.AccountCount; account < MAX_ACCOUNTS && AccountStored(account); ++account) {
    DeleteAccountKey(account);
  }
}
