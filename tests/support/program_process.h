// The real executable run headless as a user would: its own copy in a temporary folder
// (so its log lands there), a temporary store, standard output read line by line.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_store.h"

// Extra environment for the program, and how it is started.
struct ProgramEnv {
  std::map<std::string, std::string> set = {};
  std::vector<std::string> unset = {};
  std::vector<std::string> wrapper = {};  // a command the program runs under (setpriv ...)
  bool readOnlyFolder = false;            // the program's folder made unwritable, as an installed copy's
  std::vector<std::string> args = {};     // the program's command line after its name
  bool captureErrors = false;             // standard error into a file (Errors()) instead of the test's
  std::function<void(const std::string& folder)> prepare = {};  // runs on the program's folder before the start
};

class ProgramProcess {
 public:
  using Env = ProgramEnv;
  explicit ProgramProcess(const TempStore& store, Env env = {});
  ~ProgramProcess();  // kills the child if it still runs
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Waits until a line of standard output contains text; false on timeout.
  bool WaitForLine(const std::string& text, int timeoutMs = 5000);
  const std::vector<std::string>& Lines() const { return lines_; }
  void Signal(int sig) const;
  // Waits for the exit; returns the wait status, or -1 on timeout.
  int WaitExit(int timeoutMs = 5000);
  bool Running();
  int Pid() const { return pid_; }
  std::string Log() const;
  // What the program wrote to standard error (with captureErrors).
  std::string Errors() const;
  const std::string& Folder() const { return dir_.Path(); }

 private:
  void ReadAvailable(int timeoutMs);
  TempDir dir_;
  int pid_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  int status_ = -1;
};
