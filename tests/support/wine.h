// Wine for the Windows build's tests: one WINEPREFIX in a temporary folder, booted once, whose
// programs show on a private desktop; every Wine process of it is ended with it.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/temp_store.h"

struct CommandResult {
  int status = -1;     // exit code; -1 when it did not end in time
  std::string output;  // standard output and standard error
};

// Polls done() every 50 ms until it holds; false after timeoutMs.
bool Eventually(const std::function<bool()>& done, int timeoutMs);

// Runs a Linux command to its end (bounded), with extra environment; output captured.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int timeoutMs);

class WinePrefix {
 public:
  // wine, wineboot and wineserver on PATH.
  static bool Installed();
  // Boots the prefix (wineboot -i, without mono or gecko) for programs on that desktop.
  explicit WinePrefix(const Desktop& desktop);
  ~WinePrefix();  // wineserver -k, waits for it, removes the folder
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  // What Wine's programs need: the prefix, quiet, no add-on installers, the desktop.
  std::map<std::string, std::string> Environment() const;

  // Runs a Windows program to its end: a Linux path of an .exe (a MinGW-built test program in
  // TINDRELL_WINDOWS_BUILD_DIR, say), or one of Wine's (reg, cmd, taskkill); its exit code and output.
  CommandResult Run(const std::vector<std::string>& args, int timeoutMs = 30000) const;
  // Starts one and returns the pid of its process, without waiting.
  int Start(const std::vector<std::string>& args, const std::string& outputFile) const;

  // The settings store through Wine's own reg: <store>\<name>, default value. The program reads
  // and writes the user's store, and reads the machine-wide one where the user's has no value.
  static constexpr const char* kUserStore = "HKEY_CURRENT_USER\\Software\\Classes\\Tindrell";
  static constexpr const char* kMachineStore = "HKEY_LOCAL_MACHINE\\Software\\Classes\\Tindrell";
  void PutSetting(const std::string& name, const std::string& text, const std::string& store = kUserStore) const;
  std::optional<std::string> GetSetting(const std::string& name, const std::string& store = kUserStore) const;
  void ClearSettings() const;  // both stores
  // The names of the keys under the store, in the order reg lists them.
  std::vector<std::string> SettingNames(const std::string& store = kUserStore) const;
  // The Linux path of a path in the prefix's drive C: ("Program Files/Tindrell").
  std::string DriveC(const std::string& path) const;
  // The Linux path of the user's %LOCALAPPDATA%.
  std::string LocalAppData() const;

 private:
  TempDir dir_;
  std::string prefix_;
  std::map<std::string, std::string> desktopEnv_;
  bool ready_ = false;
  std::string why_;
};

// The Windows path Wine gives a Linux path (drive Z: is the root).
std::string WindowsPath(const std::string& linuxPath);

// tindrell.exe copied into a temporary folder (its log lands beside it) and run in the prefix.
class WineProgram {
 public:
  WineProgram(const WinePrefix& prefix, const std::string& exe);
  // A program already in the prefix (an installed one, or its shortcut through start /wait),
  // whose log is expected in logFolder.
  WineProgram(const WinePrefix& prefix, const std::vector<std::string>& args, const std::string& logFolder);
  ~WineProgram();  // closes it, or kills it when it does not go
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  const std::string& Folder() const { return logFolder_; }
  // The log with Windows' CR LF line ends read as "\n".
  std::string Log() const;
  // What Wine wrote for it (standard output and error, its debug notes included).
  std::string WineOutput() const;
  bool WaitForLog(const std::string& text, int timeoutMs = 10000) const;
  // The close request a user's session sends: WM_CLOSE through taskkill without /f.
  bool RequestClose() const;
  // Waits for the exit; the exit code, or -1 on timeout.
  int WaitExit(int timeoutMs = 10000);
  bool Running();

 private:
  const WinePrefix& prefix_;
  TempDir dir_;
  std::string logFolder_ = dir_.Path();
  int pid_ = -1;
  int status_ = -1;
};
