// The data-protection key: a random per-user key in the keyring or a key file, bound to this machine by a
// keyed hash.
#include "crypt/protect_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "crypt/protect_keyring.h"
#include "process/user_folders.h"

namespace layer {
namespace {

static_assert(kProtectKeyBytes == crypto_secretbox_KEYBYTES && kProtectKeyBytes >= crypto_generichash_KEYBYTES_MIN);

constexpr char kDerivationContext[] = "Tindrell data protection key v1";
constexpr size_t kMachineIdMaxBytes = 256;

// An exposed key (readable by others) is refused like a damaged one, but never replaced: its owner
// decides, and the values sealed with it open again once it is private (chmod 600).
enum class KeyFileState { kGood, kMissing, kDamaged, kExposed };

std::string KeyFolder() { return ConfigFolder() + "/Tindrell"; }

bool ReadAll(int fd, uint8_t* data, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    ssize_t n = read(fd, data + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

std::string FirstLineOf(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  uint8_t buffer[kMachineIdMaxBytes];
  size_t got = 0;
  bool ok = ReadAll(fd, buffer, sizeof buffer, &got);
  close(fd);
  std::string text(reinterpret_cast<char*>(buffer), ok ? got : 0);
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

void NoteExposed(const std::string& path) {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "%s: readable by others, so it is not used; make it private again with: chmod 600 %s\n", path.c_str(),
          path.c_str());
}

KeyFileState ReadKeyFile(const std::string& path, uint8_t fileKey[kProtectKeyBytes]) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO in its place must not hang us
  if (fd < 0) return errno == ENOENT ? KeyFileState::kMissing : KeyFileState::kDamaged;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRGRP | S_IROTH))) {
    close(fd);
    NoteExposed(path);
    return KeyFileState::kExposed;
  }
  size_t got = 0;
  bool good = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == kProtectKeyBytes &&
              ReadAll(fd, fileKey, kProtectKeyBytes, &got) && got == kProtectKeyBytes;
  close(fd);
  return good ? KeyFileState::kGood : KeyFileState::kDamaged;
}

// A fresh key is written whole to a temporary file first, so the key file is never seen half-written.
// Without replace it is linked in only if no key file exists, so racing processes end with the same key.
bool InstallNewKeyFile(const std::string& folder, const std::string& path, bool replace) {
  std::string temp = folder + "/key.XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  uint8_t fresh[kProtectKeyBytes];
  randombytes_buf(fresh, sizeof fresh);
  bool written = WriteAll(fd, fresh, sizeof fresh) && fsync(fd) == 0;
  sodium_memzero(fresh, sizeof fresh);
  close(fd);
  bool installed = false;
  if (written && replace) {
    installed = rename(temp.c_str(), path.c_str()) == 0;
  } else if (written) {
    installed = link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
  }
  unlink(temp.c_str());
  if (installed) SyncFolder(folder);
  return installed;
}

// Values sealed with a damaged key can never be opened again, so a fresh key loses nothing.
// The folder lock keeps two processes from both replacing it and one losing its fresh key.
KeyFileState RepairKeyFile(const std::string& folder, const std::string& path, uint8_t fileKey[kProtectKeyBytes]) {
  int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return KeyFileState::kDamaged;
  int locked;
  while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  KeyFileState state = ReadKeyFile(path, fileKey);
  if (locked == 0 && state == KeyFileState::kDamaged && InstallNewKeyFile(folder, path, true)) {
    state = ReadKeyFile(path, fileKey);
  }
  close(lock);  // releases the lock
  return state;
}

bool LoadFileKey(KeyFileUse use, uint8_t fileKey[kProtectKeyBytes]) {
  std::string path = ProtectKeyFilePath();
  KeyFileState state = ReadKeyFile(path, fileKey);
  if (state == KeyFileState::kGood || use == KeyFileUse::kExisting) return state == KeyFileState::kGood;
  std::string folder = KeyFolder();
  if (state == KeyFileState::kMissing) {
    if (!MakeFolders(folder) || !InstallNewKeyFile(folder, path, false)) return false;
    state = ReadKeyFile(path, fileKey);
  }
  if (state == KeyFileState::kDamaged) state = RepairKeyFile(folder, path, fileKey);
  return state == KeyFileState::kGood;
}

// Holds the key folder's lock while a key is looked for and made or moved, so two processes agree on one key.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The keyring is open: the key is its item; a key file of an earlier start moves in (its values stay
// readable), and only a seal makes a fresh key. A key file that cannot move stays in use until it can.
KeyLoad LoadKeyringKey(Keyring& keyring, KeyFileUse use, uint8_t userKey[kProtectKeyBytes]) {
  const std::string folder = KeyFolder(), path = ProtectKeyFilePath();
  MakeFolders(folder);
  FolderLock lock(folder);
  switch (keyring.Find(userKey)) {
    case Keyring::Found::kKey:
      return KeyLoad::kLoaded;
    case Keyring::Found::kLocked:
      return KeyLoad::kLocked;
    case Keyring::Found::kNone:
      break;
  }
  switch (ReadKeyFile(path, userKey)) {
    case KeyFileState::kGood:
      if (keyring.Store(userKey) && unlink(path.c_str()) == 0) SyncFolder(folder);
      return KeyLoad::kLoaded;
    case KeyFileState::kExposed:
      return KeyLoad::kNone;
    case KeyFileState::kMissing:
    case KeyFileState::kDamaged:
      break;
  }
  if (use == KeyFileUse::kExisting) return KeyLoad::kNone;
  randombytes_buf(userKey, kProtectKeyBytes);
  return keyring.Store(userKey) ? KeyLoad::kLoaded : KeyLoad::kLocked;
}

KeyLoad LoadUserKey(KeyFileUse use, uint8_t userKey[kProtectKeyBytes]) {
  Keyring keyring;
  switch (keyring.State()) {
    case KeyringState::kAbsent:
      return LoadFileKey(use, userKey) ? KeyLoad::kLoaded : KeyLoad::kNone;
    case KeyringState::kLocked:
      return KeyLoad::kLocked;
    case KeyringState::kOpen:
      break;
  }
  return LoadKeyringKey(keyring, use, userKey);
}

}  // namespace

std::string ProtectKeyFilePath() { return KeyFolder() + "/key"; }

std::string MachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = FirstLineOf(path);
    if (!id.empty()) return id;
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

void DeriveSealingKey(const uint8_t fileKey[kProtectKeyBytes], const std::string& machineId, const uint8_t* entropy,
                      size_t entropySize, uint8_t key[kProtectKeyBytes]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, fileKey, kProtectKeyBytes, kProtectKeyBytes);
  // Terminators keep the parts apart, so no two different inputs hash alike.
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(kDerivationContext), sizeof kDerivationContext);
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(machineId.c_str()), machineId.size() + 1);
  if (entropy != nullptr) crypto_generichash_update(&state, entropy, entropySize);
  crypto_generichash_final(&state, key, kProtectKeyBytes);
  sodium_memzero(&state, sizeof state);
}

KeyLoad LoadSealingKey(KeyFileUse use, const uint8_t* entropy, size_t entropySize, uint8_t key[kProtectKeyBytes]) {
  uint8_t userKey[kProtectKeyBytes];
  const KeyLoad load = LoadUserKey(use, userKey);
  if (load == KeyLoad::kLoaded) DeriveSealingKey(userKey, MachineId(), entropy, entropySize, key);
  sodium_memzero(userKey, sizeof userKey);
  return load;
}

}  // namespace layer
