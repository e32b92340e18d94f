// Test helper: a private sound server (pulseaudio with a null sink) on a unix socket in a temp folder.
#pragma once
#include <sys/types.h>

#include <string>

#include "scratch_dir.h"

namespace platform_tests {

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer();  // stops the daemon and its helper, whatever state they are in
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the daemon and waits (bounded) until it plays streams without delay; false with a reason otherwise.
  bool Start(std::string* why);
  // Kills the daemon at once, as a crash would.
  void Crash();
  // The value for PULSE_SERVER.
  std::string Address() const { return "unix:" + socket_; }
  // A folder for the test's own HOME and runtime files, removed with the server.
  const ScratchDir& Folder() const { return dir_; }

 private:
  bool StartDaemon(std::string* why);
  bool StartKeeper(std::string* why);

  ScratchDir dir_;
  std::string socket_;
  pid_t daemon_ = -1;
  pid_t keeper_ = -1;
};

}  // namespace platform_tests
