// Spawning, waiting and timing a peer program.
#include "process_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

// Runs one program to its end and gathers its times, wait status and, when asked, its output and
// peak memory. RunProcess builds the arrays and the output target, then goes one of two ways:
// posix_spawnp with a single wait4, or SpawnTraced and then WaitTraced, which leads the child
// through its ptrace stops. The output file is read only after the child has ended.
extern char** environ;

namespace {

long PeakKb(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  char line[256];
  // Stays 0 when the process or its VmHWM line is missing, as sscanf stores a number only on a
  // match.
  long kb = 0;
  while (f && fgets(line, sizeof line, f)) sscanf(line, "VmHWM: %ld", &kb);
  if (f) fclose(f);
  return kb;
}

// Started stopped at its exec, then run to its exit stop, where its memory is still there to read.
pid_t SpawnTraced(char** args, char** envp, int out) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(out, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvpe(args[0], args, envp);
    _exit(127);
  }
  return pid;
}

void WaitTraced(pid_t pid, ProcessResult* result, rusage* usage) {
  for (int status; wait4(pid, &status, 0, usage) == pid;) {
    if (!WIFSTOPPED(status)) {
      result->status = status;
      return;
    }
    int signal = WSTOPSIG(status);
    // The exit event carries SIGTRAP (5) with PTRACE_EVENT_EXIT (6) in the byte above, so status
    // >> 8 is 0x605 here but plain 5 at the exec.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      result->peakKb = PeakKb(pid);
      signal = 0;
    } else if (signal == SIGTRAP) {  // the exec
      // Set at the exec stop, so a failed exec ends with status 127 without an exit stop and
      // peakKb stays 0.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      signal = 0;
    }
    // Other signals are handed on to the child; the two tracing stops pass 0, as a delivered
    // SIGTRAP would by default kill it.
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         bool keepOutput, bool peakMemory) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.push_back(*e);
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  // Pointers are taken only once entries is complete, since its growth would move the strings.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  std::string outPath = (std::filesystem::temp_directory_path() / "tindrell-bench-out-XXXXXX").string();
  int out = keepOutput ? mkostemp(outPath.data(), O_CLOEXEC) : open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  ProcessResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (peakMemory)
    pid = SpawnTraced(args.data(), envp.data(), out);
  else if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
    pid = -1;
  if (pid > 0) {
    rusage usage{};
    if (peakMemory)
      WaitTraced(pid, &result, &usage);
    else
      wait4(pid, &result.status, 0, &usage);
    result.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // User 1 s 250000 us and system 0 s 50000 us give 1000 + 300 = 1300 ms.
    result.cpuMs =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    result.sysMs = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  if (keepOutput) {
    FILE* f = fopen(outPath.c_str(), "r");
    for (int c; f && (c = fgetc(f)) != EOF;) result.output += static_cast<char>(c);
    if (f) fclose(f);
    unlink(outPath.c_str());
  }
  return result;
}
