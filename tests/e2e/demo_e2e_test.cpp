// The demo a new user runs first: it shows the three sample messages, and a signal sent to the
// script alone (not a terminal's Ctrl-C to its whole group) stops it with everything it started.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/app_fixture.h"

extern char** environ;

namespace {

// The running processes whose command line names the folder.
int ProcessesUsing(const std::string& folder) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process may end while it is read: what was read so far counts.
    int fd = open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<size_t>(n));
    close(fd);
    count += line.find(folder) != std::string::npos;
  }
  closedir(proc);
  return count;
}

// The demo, started as from a terminal (the default handlers for SIGINT and SIGTERM, whatever this
// test inherited) in console mode, in a process group of its own so that nothing of it outlives
// the test.
class Demo {
 public:
  Demo() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string bash = "bash", script = TINDRELL_SOURCE_DIR "/tools/demo.sh", build = TINDRELL_BINARY_DIR;
    char* argv[] = {bash.data(), script.data(), build.data(), nullptr};
    if (posix_spawnp(&pid_, "bash", &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~Demo() {
    if (pid_ > 0 && !Exited()) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // Reads its output until the text appears, the output ends or the time is up.
  const std::string& ReadUntil(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {out_, POLLIN, 0};
      char buffer[4096];
      if (poll(&p, 1, 200) <= 0) continue;
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return output_;
  }
  // The temporary folder it announces, or empty.
  std::string Folder() const {
    const size_t log = output_.find("Its log: ");
    if (log == std::string::npos) return "";
    return std::filesystem::path(output_.substr(log + 9, output_.find('\n', log) - log - 9)).parent_path();
  }
  pid_t Pid() const { return pid_; }
  bool Exited() {
    if (!exited_) exited_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return exited_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

// One after the other: two demos at once would configure the same build folder together.
TEST(Demo, ShowsTheSampleMailAndStopsWithAllItStartedOnSigintOrSigtermToItsOwnPid) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Demo demo;
    ASSERT_GT(demo.Pid(), 0);
    const std::string& output = demo.ReadUntil(" 3 messages waiting", 50000);
    EXPECT_NE(output.find("tray: 10014 Tindrell - "), std::string::npos) << output;
    const std::string work = demo.Folder();
    ASSERT_FALSE(work.empty()) << output;
    EXPECT_GE(ProcessesUsing(work), 2) << "the watcher and its server";

    kill(demo.Pid(), sig);
    ASSERT_TRUE(WaitFor([&] { return demo.Exited(); }, 10000)) << "still running";
    EXPECT_TRUE(WaitFor([&] { return ProcessesUsing(work) == 0; }, 5000)) << "left running";
    EXPECT_FALSE(std::filesystem::exists(work));
  }
}

}  // namespace
