// Cold start to the first face: the real executable started headless, timed until its first "tray:" line.
// Usage: startup_bench [runs]; a stored setup (no repairs to write) and a first start on an empty store.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Milliseconds from spawn to the first "tray:" line; -1 when none came within five seconds.
double FirstFaceMs(const std::string& exe, const std::string& configHome) {
  std::string config = "XDG_CONFIG_HOME=" + configHome, pulse = "PULSE_SERVER=unix:/nonexistent";
  std::string path = std::string("PATH=") + getenv("PATH");
  // The child gets these three variables and nothing else, so it sees no DISPLAY or
  // WAYLAND_DISPLAY and runs headless.
  char* envp[] = {config.data(), pulse.data(), path.data(), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  bool spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end: otherwise a child that dies early would
  // leave the pipe open, and read would not return 0.
  close(out[1]);
  double ms = -1;
  std::string text;
  pollfd p{out[0], POLLIN, 0};
  // Text is gathered across reads because the marker can arrive split, as "tr" and then "ay:". The
  // 5000 ms limit starts again with each poll.
  while (spawned && text.find("tray:") == std::string::npos && poll(&p, 1, 5000) == 1) {
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.find("tray:") != std::string::npos)
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  close(out[0]);
  if (spawned) {
    // The time is already taken, so the kill does not count; waitpid then reaps the child before
    // the next start.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return ms;
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 50;
  std::string folder = (fs::temp_directory_path() / "tindrell-startup-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  std::string exe = folder + "/tindrell";
  fs::copy_file(TINDRELL_EXE, exe);
  std::string stored = folder + "/stored";
  for (auto [name, value] : {std::pair<const char*, const char*>{"POPAddress", "127.0.0.1"},
                             {"Port", "1"},
                             {"Interval", "5"},
                             {"ProgramOptions", "1"}}) {
    // Each value is a folder of its own with the data in a file named "@", so Port becomes
    // .../Tindrell/Port/@ holding 1.
    fs::path key = fs::path(stored) / "Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell" / name;
    fs::create_directories(key);
    std::ofstream(key / "@") << value;
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  FirstFaceMs(exe, stored);  // page cache warm, as for a program started before
  printf("| Store | Runs | Median ms | Min ms | p90 ms |\n|---|---|---|---|---|\n");
  // The stored setup is shared by its runs, while each first start gets a new empty folder, since
  // the start before it would have filled a shared one.
  for (bool first : {false, true}) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      std::string home = stored;
      if (first) {
        home = folder + "/first" + std::to_string(i);
        fs::create_directories(home);
      }
      ms.push_back(FirstFaceMs(exe, home));
    }
    std::sort(ms.begin(), ms.end());
    // With 50 runs the median is ms[25] and p90 is ms[45]. A start that failed counts as -1 and
    // sorts to the front, so it shows up as the minimum.
    printf("| %s | %d | %.1f | %.1f | %.1f |\n", first ? "empty (first start, repairs written)" : "stored settings",
           runs, ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10]);
  }
  fs::remove_all(folder);
  return 0;
}
