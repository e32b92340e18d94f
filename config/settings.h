// The configuration record, its store and its encodings.
#pragma once
#include <cstddef>

// Field names are the store's key names. Capacities count bytes without the terminator.

// The most accounts one store holds.
#define MAX_ACCOUNTS 16
// AccountSettings.PasswordUnreadable while the keyring that holds the protection key is locked (1: lost).
#define PASSWORD_KEYRING_LOCKED 2

// One mailbox: its server, its login and how its connection is secured.
struct AccountSettings {
  char Name[64];             // shown in the tip, the log and box captions; empty: User@POPAddress
  char POPAddress[256];      // server: dotted IPv4 address or host name
  int Port;                  // server port
  char User[256];            // sent with USER
  char Password[256];        // sent with PASS; stored protected
  int Security;              // 0 none, 1 TLS from the first byte, 2 STLS after the greeting
  char CertificatePin[256];  // SHA-256 fingerprint of the server certificate the user chose to trust
  int PasswordUnreadable;    // 1 while the stored password cannot be unsealed, PASSWORD_KEYRING_LOCKED while the
                             // keyring that holds its key is locked; not stored
  int AddressTooLong;        // 1 when the stored POPAddress did not fit its field; not stored
  int StoredAt;              // the account number its values were loaded from or saved to, -1 for none; not stored
  int Protocol;              // 0 POP3, 1 IMAP
  int Auth;                  // 0 the password, 1 OAuth 2.0
  int OAuthProvider;         // 0 other, 1 and 2 the presets' providers
  char OAuthClientId[256];   // the user's own registered client
  char OAuthClientSecret[256];  // optional; stored protected
  char OAuthAuthorizeUrl[512];
  char OAuthTokenUrl[512];
  char OAuthDeviceUrl[512];  // optional: the device-code endpoint
  char OAuthScope[512];
  char OAuthRefreshToken[4096];  // the grant; stored protected
  int OAuthClientSecretUnreadable;  // as PasswordUnreadable, for OAuthClientSecret; not stored
  int OAuthRefreshTokenUnreadable;  // as PasswordUnreadable, for OAuthRefreshToken; not stored
};

// What holds for every account: the interval, the reports and the alerts.
struct Settings {
  int Interval;              // minutes between checks; in force 3 or more
  int ErrorMessages;         // flag: network errors also in a box, launch errors in a box
  int Logging;               // flag: the activity log is written
  int Sound;                 // flag: play SoundFile when the count calls for it
  char SoundFile[260];       // WAV file
  int WhenToPlaySound;       // 0 when there is mail, 1 when there is new mail
  int RunProgram;            // flag: run ProgramFile when the count calls for it
  char ProgramFile[260];     // program, document or link
  char ProgramCmdLine[1024]; // parameters passed with it
  char ProgramDir[260];      // directory it starts in
  int ProgramOptions;        // show command: 1 normal, 2 minimized, 3 maximized
  int WhenToRunProgram;      // as WhenToPlaySound, for the program
  int Notify;                // flag: show a balloon (a desktop notification) when the count calls for it
  int WhenToNotify;          // as WhenToPlaySound, for the balloon
  int StartWithSystem;       // flag: the program starts when the user logs in (the user's Run value)
};

// Security values; any other stored value loads as SECURITY_NONE.
#define SECURITY_NONE 0
#define SECURITY_TLS 1
#define SECURITY_STARTTLS 2

// Protocol values; any other stored value loads as PROTOCOL_POP3.
#define PROTOCOL_POP3 0
#define PROTOCOL_IMAP 1

// Auth values; any other stored value loads as AUTH_PASSWORD.
#define AUTH_PASSWORD 0
#define AUTH_OAUTH 1

// OAuthProvider values; any other stored value loads as OAUTH_PROVIDER_OTHER.
#define OAUTH_PROVIDER_OTHER 0
#define OAUTH_PROVIDER_MICROSOFT 1
#define OAUTH_PROVIDER_GOOGLE 2

// The defaults of a first start.
void SetDefaultSettings(Settings* settings);
void SetDefaultAccount(AccountSettings* account);
// The account's name as shown: its Name, or User@POPAddress when it has none (what there is of them, or
// "Account" for neither); returns buffer.
const char* AccountName(const AccountSettings* account, char* buffer, size_t capacity);

// One key each, created when missing. A value that cannot be read counts as empty.
int ReadFlag(const char* name);
void ReadText(const char* name, char* buffer, int capacity);
int ReadNumber(const char* name);
void WriteFlag(const char* name, int flag);
void WriteText(const char* name, const char* text);
void WriteNumber(const char* name, int n);
// A per-account text: the first account's at the top, the others' under Accounts.
void WriteAccountText(int account, const char* name, const char* text);

// The stored text's encodings, apart from the store.
int DecodeFlag(const char* text);
int DecodeNumber(const char* text);

// Fills App.settings, App.Accounts, App.AccountCount and App.CheckPeriodMs, repairing what must be repaired.
void LoadSettings();
// Writes every setting of every account, and removes the keys of accounts no longer there.
void SaveSettings();
// The account's stored password into its record again (a keyring may have been unlocked since).
void RereadPassword(int account);
// One sealed setting of one account ("OAuthRefreshToken": a rotated grant) written from its record alone, as a
// save writes it; nothing else is touched.
void SaveSealedSetting(int account, const char* name);

// The longest interval whose period fits a signed 32-bit count of milliseconds.
#define MAX_INTERVAL 35791
// Puts an interval in force: raised to App.MinInterval, limited to MAX_INTERVAL,
// and App.CheckPeriodMs set to match. The store is not touched.
void ApplyInterval(int interval);
