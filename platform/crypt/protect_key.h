// The data-protection key: a random per-user key, kept in the desktop's keyring when one answers on the
// session bus and in a key file only its owner can read otherwise, bound to this machine by a keyed hash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace layer {

constexpr size_t kProtectKeyBytes = 32;

// ${XDG_CONFIG_HOME:-$HOME/.config}/Tindrell/key, resolved per call.
std::string ProtectKeyFilePath();

enum class KeyFileUse {
  kExisting,       // unsealing: a missing or damaged key is a failure, and nothing is written
  kCreateOrRepair  // sealing: a missing key is created, a damaged one replaced
};

enum class KeyLoad {
  kLoaded,
  kNone,    // there is no key to be had
  kLocked   // the keyring holds it (or may) but is locked or does not answer: nothing was read or written
};

// The sealing key for this user, machine and entropy. A key file found while a keyring is open moves into
// the keyring, and the file goes.
KeyLoad LoadSealingKey(KeyFileUse use, const uint8_t* entropy, size_t entropySize, uint8_t key[kProtectKeyBytes]);

// The derivation itself: a hash of the machine id and the entropy, keyed with the key file's bytes.
void DeriveSealingKey(const uint8_t fileKey[kProtectKeyBytes], const std::string& machineId, const uint8_t* entropy,
                      size_t entropySize, uint8_t key[kProtectKeyBytes]);

// /etc/machine-id, else /var/lib/dbus/machine-id, else the host name.
std::string MachineId();

}  // namespace layer
