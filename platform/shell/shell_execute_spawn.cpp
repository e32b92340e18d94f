// Starting a program directly (no shell between) and reaping it without blocking the caller.
#include "shell/shell_execute_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "internal.h"

namespace layer {
namespace {

constexpr int kResetSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an errno.
  int Prepare(const std::string& directory) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kResetSignals) sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    int error = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (error == 0) error = posix_spawnattr_setsigmask(&attr_, &none);
    if (error == 0 && !directory.empty()) error = posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The console stand-in's lines are the program's own: nothing launched may write among them.
    if (error == 0 && !HasNotificationArea())
      error = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Descriptors someone opened without close-on-exec are not the launched program's business.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    return error;
  }

  const posix_spawnattr_t* Attributes() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

void Reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
  SpawnSetup setup;
  int error = setup.Prepare(directory);
  if (error != 0) return error;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  std::vector<char*> environment = StartEnvironment();
  error = posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environment.data());
  if (error != 0) return error;
  // A waiting thread per child: no process-wide SIGCHLD handling, and the caller never blocks.
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    // Out of threads: the child stays a zombie until we exit, which beats blocking the caller for its lifetime.
  }
  return 0;
}

}  // namespace layer
