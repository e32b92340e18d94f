// Every setting named once: its store name, kind, field, default and repair, global or per account.
#pragma once
#include <cstddef>

enum SettingKind {
  KIND_FLAG,    // "on" / "off"
  KIND_NUMBER,  // decimal text
  KIND_TEXT,    // as is, cut to the field
  KIND_ADDRESS, // a text that must not be cut: one that had to be is marked too long
  KIND_USER,    // text in which a NUL reads as a line break
  KIND_FINGERPRINT, // hexadecimal text, read in one form: upper case, without colons or blanks
  KIND_SECRET   // sealed text: the password, the OAuth client secret and refresh token; a plain value is taken
};

enum SettingRepair {
  REPAIR_NONE,
  REPAIR_ZERO,     // 0 becomes the default, written back
  REPAIR_OUTSIDE,  // outside Low..High becomes the default, written back
  REPAIR_QUIET     // outside Low..High becomes the default in memory only
};

struct SettingEntry {
  const char* Name;      // the store's key name, and the field's name
  enum SettingKind Kind;
  int PerAccount;        // 1: a field of AccountSettings, else of Settings
  size_t Offset;         // the field's place in its record
  size_t Capacity;       // texts: the field's bytes
  enum SettingRepair Repair;
  int Default, Low, High;
  int SaveRank;          // its place in the order of a save
};

// The table in the order of a load.
extern const SettingEntry kSettings[];
extern const int kSettingCount;
