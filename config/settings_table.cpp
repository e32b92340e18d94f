// The settings table: the load order is the table's, a save goes by SaveRank.
#include "config/settings_table.h"

#include "config/settings.h"

// Fills PerAccount, Offset and Capacity in that order, so it must stay in step with SettingEntry.
// Capacity counts the terminator: SoundFile gives 260, and a load keeps at most 259 bytes of text.
#define GLOBAL_FIELD(field) 0, offsetof(Settings, field), sizeof(Settings::field)
// The leading 1 makes FieldOf add the offset to the account's record instead of App.settings. A
// KIND_SECRET field also needs its row in kSealedFields, or UnreadableMark falls back to the
// password's mark.
#define ACCOUNT_FIELD(field) 1, offsetof(AccountSettings, field), sizeof(AccountSettings::field)
// For int fields only: load and save reach them through an int pointer and never use the capacity,
// hence 0.
#define GLOBAL_NUMBER(field) 0, offsetof(Settings, field), 0
#define ACCOUNT_NUMBER(field) 1, offsetof(AccountSettings, field), 0

// SaveSettings looks for ranks 1 to kSettingCount, so a new entry needs an unused rank in that
// range; one above it would never be saved. A stored Port of 70000 loads as 110 and is written
// back at once, while a Security of 7 loads as 0 and the store keeps 7 until the next save.
// Interval repairs only 0, which an empty value also decodes to; other low values are raised later
// by ApplyInterval.
const SettingEntry kSettings[] = {
    {"ErrorMessages", KIND_FLAG, GLOBAL_NUMBER(ErrorMessages), REPAIR_NONE, 0, 0, 0, 8},
    {"Logging", KIND_FLAG, GLOBAL_NUMBER(Logging), REPAIR_NONE, 0, 0, 0, 9},
    {"Sound", KIND_FLAG, GLOBAL_NUMBER(Sound), REPAIR_NONE, 0, 0, 0, 10},
    {"RunProgram", KIND_FLAG, GLOBAL_NUMBER(RunProgram), REPAIR_NONE, 0, 0, 0, 11},
    {"POPAddress", KIND_ADDRESS, ACCOUNT_FIELD(POPAddress), REPAIR_NONE, 0, 0, 0, 1},
    {"User", KIND_USER, ACCOUNT_FIELD(User), REPAIR_NONE, 0, 0, 0, 2},
    {"Password", KIND_SECRET, ACCOUNT_FIELD(Password), REPAIR_NONE, 0, 0, 0, 3},
    {"SoundFile", KIND_TEXT, GLOBAL_FIELD(SoundFile), REPAIR_NONE, 0, 0, 0, 4},
    {"ProgramFile", KIND_TEXT, GLOBAL_FIELD(ProgramFile), REPAIR_NONE, 0, 0, 0, 5},
    {"ProgramCmdLine", KIND_TEXT, GLOBAL_FIELD(ProgramCmdLine), REPAIR_NONE, 0, 0, 0, 12},
    {"ProgramDir", KIND_TEXT, GLOBAL_FIELD(ProgramDir), REPAIR_NONE, 0, 0, 0, 13},
    {"ProgramOptions", KIND_NUMBER, GLOBAL_NUMBER(ProgramOptions), REPAIR_OUTSIDE, 1, 1, 3, 16},
    {"WhenToPlaySound", KIND_NUMBER, GLOBAL_NUMBER(WhenToPlaySound), REPAIR_NONE, 0, 0, 0, 14},
    {"WhenToRunProgram", KIND_NUMBER, GLOBAL_NUMBER(WhenToRunProgram), REPAIR_NONE, 0, 0, 0, 15},
    {"Port", KIND_NUMBER, ACCOUNT_NUMBER(Port), REPAIR_OUTSIDE, 110, 1, 65535, 6},
    {"Interval", KIND_NUMBER, GLOBAL_NUMBER(Interval), REPAIR_ZERO, 5, 0, 0, 7},
    {"Security", KIND_NUMBER, ACCOUNT_NUMBER(Security), REPAIR_QUIET, SECURITY_NONE, SECURITY_NONE, SECURITY_STARTTLS, 17},
    {"CertificatePin", KIND_FINGERPRINT, ACCOUNT_FIELD(CertificatePin), REPAIR_NONE, 0, 0, 0, 18},
    {"Notify", KIND_FLAG, GLOBAL_NUMBER(Notify), REPAIR_NONE, 0, 0, 0, 19},
    {"WhenToNotify", KIND_NUMBER, GLOBAL_NUMBER(WhenToNotify), REPAIR_NONE, 0, 0, 0, 20},
    {"Name", KIND_TEXT, ACCOUNT_FIELD(Name), REPAIR_NONE, 0, 0, 0, 21},
    {"StartWithSystem", KIND_FLAG, GLOBAL_NUMBER(StartWithSystem), REPAIR_NONE, 0, 0, 0, 22},
    {"Protocol", KIND_NUMBER, ACCOUNT_NUMBER(Protocol), REPAIR_QUIET, PROTOCOL_POP3, PROTOCOL_POP3, PROTOCOL_IMAP, 23},
    {"Auth", KIND_NUMBER, ACCOUNT_NUMBER(Auth), REPAIR_QUIET, AUTH_PASSWORD, AUTH_PASSWORD, AUTH_OAUTH, 24},
    {"OAuthProvider", KIND_NUMBER, ACCOUNT_NUMBER(OAuthProvider), REPAIR_QUIET, OAUTH_PROVIDER_OTHER,
     OAUTH_PROVIDER_OTHER, OAUTH_PROVIDER_GOOGLE, 25},
    {"OAuthClientId", KIND_TEXT, ACCOUNT_FIELD(OAuthClientId), REPAIR_NONE, 0, 0, 0, 26},
    {"OAuthClientSecret", KIND_SECRET, ACCOUNT_FIELD(OAuthClientSecret), REPAIR_NONE, 0, 0, 0, 27},
    {"OAuthAuthorizeUrl", KIND_TEXT, ACCOUNT_FIELD(OAuthAuthorizeUrl), REPAIR_NONE, 0, 0, 0, 28},
    {"OAuthTokenUrl", KIND_TEXT, ACCOUNT_FIELD(OAuthTokenUrl), REPAIR_NONE, 0, 0, 0, 29},
    {"OAuthDeviceUrl", KIND_TEXT, ACCOUNT_FIELD(OAuthDeviceUrl), REPAIR_NONE, 0, 0, 0, 30},
    {"OAuthScope", KIND_TEXT, ACCOUNT_FIELD(OAuthScope), REPAIR_NONE, 0, 0, 0, 31},
    {"OAuthRefreshToken", KIND_SECRET, ACCOUNT_FIELD(OAuthRefreshToken), REPAIR_NONE, 0, 0, 0, 32},
};

// Counted here because the header declares the array without a bound, so sizeof cannot work in
// other files.
const int kSettingCount = sizeof kSettings / sizeof kSettings[0];
