// The Wine prefix of the Windows build's tests, Wine's reg for its store, and tindrell.exe run in it.
#include "support/wine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

// Runs Windows programs under Wine in a prefix of the tests' own. RunCommand and WinePrefix::Start
// both go through Spawn: the first collects the output from a pipe and waits for the exit, the
// second sends it to a file and returns the pid at once. WinePrefix prepares the prefix and its
// server, and its Environment goes with each command so that all of them meet there. WineProgram
// holds one started process, whose exit Running collects and WaitExit polls for.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Drops inherited entries that extra replaces, comparing the part before "="; two entries of
    // one name would leave it to the child which one counts.
    if (!extra.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// Spawns argv with stdin from /dev/null and stdout, stderr to outFd; the pid, or -1.
int Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra, int outFd) {
  // posix_spawnp takes pointers to writable strings, so these copies must stay in place,
  // unchanged, until the call.
  std::vector<std::string> env = EnvironmentWith(extra), args = argv;
  std::vector<char*> envp, argp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  // dup2 leaves 0, 1 and 2 open across the exec, while the descriptors they come from are
  // close-on-exec and do not reach the program.
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : devnull, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t from = 0;
  // For "/a:/b" from is 0, then 3, then 6, which is past the size of 5 and ends the loop.
  while (from <= folders.size()) {
    size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    if (access((folders.substr(from, to - from) + "/" + name).c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int timeoutMs) {
  CommandResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  int pid = Spawn(argv, env, fds[1]);
  // The child has its own copy; while this one stayed open, the pipe could never report its end.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  // Read until the child has gone: a server it started may hold the pipe open for good.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool exited = false;
  for (;;) {
    struct pollfd p = {fds[0], POLLIN, 0};
    // After the exit the poll no longer waits: it only takes what is left in the pipe.
    if (poll(&p, 1, exited ? 0 : 20) > 0) {
      char buffer[4096];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, n);
        continue;
      }
      if (n == 0 && exited) break;
    }
    if (exited) break;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Goes round again, because output written just before the exit may still be unread.
      exited = true;
      continue;
    }
    if (Clock::now() >= deadline) {
      // The second waitpid collects the killed child so that no zombie stays; the caller gets the
      // output read so far.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fds[0]);
      return result;
    }
  }
  close(fds[0]);
  // A program ended by a signal has no exit code and counts as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool Eventually(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tried before the clock, so it runs at least once even with a timeout of 0.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string WindowsPath(const std::string& linuxPath) {
  // Wine maps drive Z: to the Linux root, so "/tmp/a.txt" becomes "Z:\tmp\a.txt".
  std::string path = "Z:" + linuxPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool WinePrefix::Installed() { return OnPath("wine") && OnPath("wineboot") && OnPath("wineserver"); }

WinePrefix::WinePrefix(const Desktop& desktop) : prefix_(dir_.Path() + "/prefix"), desktopEnv_(desktop.Environment()) {
  CommandResult boot = RunCommand({"wineboot", "-i"}, Environment(), 120000);
  if (boot.status != 0) {
    why_ = "wineboot -i failed (" + std::to_string(boot.status) + "): " + boot.output;
    return;
  }
  // One server across the tests instead of one per program; it still ends by itself half a
  // minute after its last program, should this process be killed before it can end it.
  RunCommand({"wineserver", "-w"}, Environment(), 60000);
  // The wait above lets wineboot's server end, so that this command starts a new one with the 30
  // seconds of persistence.
  CommandResult server = RunCommand({"wineserver", "-p30"}, Environment(), 10000);
  if (server.status != 0) {
    why_ = "wineserver -p30 failed: " + server.output;
    return;
  }
  // Reached only when both steps worked; the early returns leave their reason in why_ instead.
  ready_ = true;
}

WinePrefix::~WinePrefix() {
  // The first call ends the server with its programs, the second blocks until it has gone, all
  // before the members are destroyed.
  RunCommand({"wineserver", "-k"}, Environment(), 20000);
  RunCommand({"wineserver", "-w"}, Environment(), 20000);
}

std::map<std::string, std::string> WinePrefix::Environment() const {
  // The assignments below replace values of the same name from the desktop, and Spawn lets the
  // result win over this process's environment.
  std::map<std::string, std::string> env = desktopEnv_;
  env["WINEPREFIX"] = prefix_;
  // Quiet, but for the IP helper's notes: they tell which of its calls a program made.
  env["WINEDEBUG"] = "-all,fixme+iphlpapi";
  // No mono or gecko installers, and no menu entries or file types written for the desktop.
  env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
  // What Wine links or writes in a home folder stays in the temporary one.
  env["HOME"] = dir_.Path();
  return env;
}

CommandResult WinePrefix::Run(const std::vector<std::string>& args, int timeoutMs) const {
  std::vector<std::string> argv{"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, Environment(), timeoutMs);
}

int WinePrefix::Start(const std::vector<std::string>& args, const std::string& outputFile) const {
  std::vector<std::string> argv{"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  // When the file cannot be opened, out is -1 and Spawn sends the output to /dev/null.
  int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pid = Spawn(argv, Environment(), out);
  if (out >= 0) close(out);
  return pid;
}

void WinePrefix::PutSetting(const std::string& name, const std::string& text, const std::string& store) const {
  // Each setting is a key of its own with the text as its default value (/ve). /f overwrites
  // without a question, which nobody could answer on an empty standard input.
  Run({"reg", "add", store + "\\" + name, "/ve", "/d", text, "/f"});
}

std::optional<std::string> WinePrefix::GetSetting(const std::string& name, const std::string& store) const {
  CommandResult query = Run({"reg", "query", store + "\\" + name, "/ve"});
  if (query.status != 0) return std::nullopt;
  // "    (Default)    REG_SZ    <text>"
  const std::string type = "REG_SZ    ";
  size_t line = query.output.find("(Default)");
  // Looks for the type only after "(Default)", so that a key path containing the same text cannot
  // match. A line ending in "REG_SZ    blue" gives "blue".
  size_t at = line == std::string::npos ? line : query.output.find(type, line);
  if (at == std::string::npos) return std::nullopt;
  size_t from = at + type.size();
  std::string value = query.output.substr(from, query.output.find_first_of("\r\n", from) - from);
  // How Wine's reg shows a key whose default value was never set.
  if (value == "(value not set)") return std::nullopt;
  return value;
}

std::vector<std::string> WinePrefix::SettingNames(const std::string& store) const {
  const std::string parent = store + "\\";
  std::vector<std::string> names;
  size_t at = 0;
  std::string listing = Run({"reg", "query", store}).output;
  // reg lists each subkey by its full path, so the rest of the line after the store and a
  // backslash is the name. The match is literal: store must be spelt as reg prints it.
  while ((at = listing.find(parent, at)) != std::string::npos) {
    at += parent.size();
    names.push_back(listing.substr(at, listing.find_first_of("\r\n", at) - at));
  }
  return names;
}

void WinePrefix::ClearSettings() const {
  // The results are ignored, since deleting a store that does not exist fails and changes nothing.
  Run({"reg", "delete", kUserStore, "/f"});
  Run({"reg", "delete", kMachineStore, "/f"});
}

std::string WinePrefix::DriveC(const std::string& path) const { return prefix_ + "/drive_c/" + path; }

std::string WinePrefix::LocalAppData() const {
  // Wine names the user's folder after the Linux account; "Public" is the only other one.
  std::error_code ignored;
  // With the error code, a missing users folder gives an empty loop instead of an exception, and
  // the fallback below applies.
  for (const auto& entry : std::filesystem::directory_iterator(DriveC("users"), ignored))
    if (entry.path().filename() != "Public") return entry.path().string() + "/AppData/Local";
  return DriveC("users/Public/AppData/Local");
}

WineProgram::WineProgram(const WinePrefix& prefix, const std::string& exe) : prefix_(prefix) {
  std::string copy = dir_.Path() + "/tindrell.exe";
  // Throws when the copy fails, and then no process is started.
  std::filesystem::copy_file(exe, copy);
  pid_ = prefix_.Start({copy}, dir_.Path() + "/wine-output.txt");
}

WineProgram::WineProgram(const WinePrefix& prefix, const std::vector<std::string>& args, const std::string& logFolder)
    : prefix_(prefix), logFolder_(logFolder) {
  pid_ = prefix_.Start(args, dir_.Path() + "/wine-output.txt");
}

WineProgram::~WineProgram() {
  if (!Running()) return;
  RequestClose();
  if (WaitExit(5000) == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string WineProgram::WineOutput() const { return ReadFileBytes(dir_.Path() + "/wine-output.txt"); }

std::string WineProgram::Log() const {
  std::string bytes = ReadFileBytes(logFolder_ + "/Tindrell.log"), text;
  // Turns CR LF into LF, so tests can search across lines: "a\r\nb" becomes "a\nb". A CR without
  // an LF after it stays.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

bool WineProgram::WaitForLog(const std::string& text, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Reads the whole log again on each round, so text written before the call counts too.
  while (Log().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Without /f taskkill asks the program's windows to close instead of ending the process, so true
// does not mean that it has exited. It goes by image name and reaches every tindrell.exe in the
// prefix.
bool WineProgram::RequestClose() const { return prefix_.Run({"taskkill", "/im", "tindrell.exe"}).status == 0; }

int WineProgram::WaitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool WineProgram::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  // The child has been collected and its pid may be reused, so it is forgotten; later calls return
  // false at once, and status_ keeps the exit code for WaitExit.
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}
