// Running the real executable headless for end-to-end tests.
#include "support/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// Copies the executable into a temporary folder, starts it there with an adjusted copy of the
// test's environment, and collects its standard output through a pipe. No thread reads that pipe:
// text reaches lines_ only while WaitForLine or WaitExit runs, both through ReadAvailable. out_
// becomes -1 at the end of the output and status_ leaves -1 once the child is reaped.
extern char** environ;

ProgramProcess::ProgramProcess(const TempStore& store, Env env) {
  std::string exe = dir_.Path() + "/tindrell";
  std::filesystem::copy_file(TINDRELL_EXE, exe);
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Without a runtime folder of its own the program keeps its one-copy lock in the store's
  // folder: programs of one store are one user's, those of other tests never meet.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
    vars.erase(name);
  vars["XDG_CONFIG_HOME"] = store.ConfigHome();
  vars["XDG_STATE_HOME"] = store.StateHome();
  vars["PULSE_SERVER"] = "unix:" + dir_.Path() + "/no-sound-server";
  // The caller's values come after the defaults above and so can replace them; unset comes last
  // and wins over both.
  for (const auto& [name, value] : env.set) vars[name] = value;
  for (const std::string& name : env.unset) vars.erase(name);
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  // envp points into the strings of entries, so entries must not change until the spawn is done.
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the child, except for the copy made as its
  // descriptor 1.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.Path().c_str());
  if (env.prepare) env.prepare(dir_.Path());
  const int errors =
      env.captureErrors ? open((dir_.Path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, 2);
  // Must follow prepare and the creation of the stderr file, which both may write to the folder.
  if (env.readOnlyFolder) std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0555));
  // The program's path follows the wrapper's words: after a wrapper ending in sh -c and a script,
  // it is the script's $0.
  std::vector<std::string> command = env.wrapper;
  command.push_back(exe);
  command.insert(command.end(), env.args.begin(), env.args.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (errors >= 0) close(errors);
  // While the test held this write end, the pipe would never report its end and WaitExit would not
  // finish draining.
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

ProgramProcess::~ProgramProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

// Does at most one read. After "ab\ncd" arrives, "ab" is a line and "cd" waits in partial_ for its
// newline.
void ProgramProcess::ReadAvailable(int timeoutMs) {
  if (out_ < 0) return;
  struct pollfd p = {out_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) {
    close(out_);
    out_ = -1;
    return;
  }
  partial_.append(buffer, static_cast<size_t>(n));
  for (size_t nl; (nl = partial_.find('\n')) != std::string::npos; partial_.erase(0, nl + 1))
    lines_.push_back(partial_.substr(0, nl));
}

// Lines from earlier calls count too, as each search starts at the first line.
bool ProgramProcess::WaitForLine(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (size_t checked = 0;;) {
    for (; checked < lines_.size(); ++checked)
      if (lines_[checked].find(text) != std::string::npos) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    ReadAvailable(static_cast<int>(left.count()));
  }
}

void ProgramProcess::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

// Reaps the child at most once and keeps its status, since a second waitpid could not fetch it
// again.
bool ProgramProcess::Running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

int ProgramProcess::WaitExit(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Reading while waiting keeps a child that prints a lot from blocking on a full pipe.
    ReadAvailable(10);
  }
  while (out_ >= 0) ReadAvailable(100);
  return status_;
}

std::string ProgramProcess::Log() const { return ReadFileBytes(dir_.Path() + "/Tindrell.log"); }

std::string ProgramProcess::Errors() const { return ReadFileBytes(dir_.Path() + "/stderr"); }
