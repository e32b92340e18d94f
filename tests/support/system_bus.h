// A private system bus for tests: dbus-daemon with its own configuration in a temporary folder.
#pragma once
#include <sys/types.h>

#include <string>

#include "support/temp_store.h"

class PrivateSystemBus {
 public:
  PrivateSystemBus();   // starts it and waits (bounded) for its address
  ~PrivateSystemBus();  // stops it on every path
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  // Empty when it did not come up.
  const std::string& Address() const { return address_; }
  // Emits logind's PrepareForSleep(sleeping) under logind's bus name; false when it could not.
  bool EmitPrepareForSleep(bool sleeping);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};
