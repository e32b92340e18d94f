// The user's data-protection key in the desktop's keyring: one Secret Service item, reached through libsecret.
#pragma once
#include <cstdint>

#include "crypt/protect_key.h"

namespace layer {

enum class KeyringState {
  kAbsent,  // no Secret Service owns its name on the session bus (or there is no bus, or no default keyring)
  kLocked,  // the default keyring is locked, or the service did not answer within the deadline
  kOpen     // the default keyring is open
};

// One conversation with the keyring, every call of it within 2 s of its start; a call still waiting then is
// cancelled, and the keyring counts as locked. Nothing here ever asks for a prompt (an unlock dialog).
class Keyring {
 public:
  Keyring();
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  KeyringState State() const { return state_; }
  enum class Found { kKey, kNone, kLocked };
  // The key item's bytes; kLocked also when the item sits in a locked keyring or the answer is late.
  Found Find(uint8_t key[kProtectKeyBytes]);
  // Makes or replaces the key item in the default keyring.
  bool Store(const uint8_t key[kProtectKeyBytes]);

 private:
  struct Parts;
  Parts* parts_;
  KeyringState state_ = KeyringState::kAbsent;
};

}  // namespace layer
