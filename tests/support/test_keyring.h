// A desktop keyring for tests: gnome-keyring-daemon's Secret Service on a given private session bus, its
// keyrings in a temporary folder, unlocked with a password the test knows; stopped on every path.
#pragma once
#include <QDBusConnection>
#include <string>

#include "support/temp_store.h"

class TestKeyring {
 public:
  explicit TestKeyring(const std::string& busAddress);
  ~TestKeyring();
  TestKeyring(const TestKeyring&) = delete;
  TestKeyring& operator=(const TestKeyring&) = delete;

  // Whether the daemon runs and owns the Secret Service's name.
  bool Ready() const { return ready_; }
  // Locks or unlocks the default keyring over D-Bus, as a desktop's lock screen and login do.
  bool Lock();
  bool Unlock();
  bool Locked();
  // Stops and lets go on the daemon, as a keyring that hangs.
  void Freeze();
  void Thaw();
  // The labels of the program's key items, unlocked or locked, one a line.
  std::string KeyItemLabels();

 private:
  QDBusConnection bus_;
  TempDir home_;
  int pid_ = -1;
  bool ready_ = false;
};
