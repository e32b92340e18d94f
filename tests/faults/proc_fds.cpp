// Reading a process's open descriptors from /proc.
#include "faults/proc_fds.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

std::vector<std::pair<int, std::string>> OpenDescriptors(int pid) {
  std::vector<std::pair<int, std::string>> open;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  // Unreadable (not gone) would make every check on it pass unseen.
  if (!dir && errno != ENOENT) ADD_FAILURE() << "cannot read " << folder << ": " << strerror(errno);
  if (!dir) return open;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[256] = {};
    if (readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1) < 0) continue;
    int fd = atoi(entry->d_name);
    if (pid == getpid() && fd == dirfd(dir)) continue;
    open.emplace_back(fd, target);
  }
  closedir(dir);
  std::sort(open.begin(), open.end());
  return open;
}

// The inodes of the sockets a table of pid's network namespace lists (/proc/<pid>/net/<name>), of the rows
// that take: a row's fields in, whether it counts out.
static std::set<std::string> TableSockets(int pid, const char* name, bool (*take)(const std::vector<std::string>&),
                                          size_t inodeField) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + name);
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream text(line);
    std::vector<std::string> fields;
    for (std::string field; text >> field;) fields.push_back(field);
    if (fields.size() > inodeField && take(fields)) inodes.insert(fields[inodeField]);
  }
  return inodes;
}

int OpenSockets(int pid) {
  // The network watch's route netlink socket (protocol 0) and the local ones are no sessions.
  std::set<std::string> watch =
      TableSockets(pid, "netlink", [](const std::vector<std::string>& f) { return f.size() >= 10 && f[1] == "0"; }, 9);
  std::set<std::string> local = TableSockets(pid, "unix", [](const std::vector<std::string>&) { return true; }, 6);
  int sockets = 0;
  for (const auto& [fd, target] : OpenDescriptors(pid)) {
    if (target.rfind("socket:[", 0) != 0) continue;
    std::string inode = target.substr(8, target.size() - 9);
    sockets += !watch.count(inode) && !local.count(inode);
  }
  return sockets;
}

ProgramEnv KeepDumpable(ProgramEnv env) {
  env.set["LD_PRELOAD"] = KEEP_DUMPABLE;
  // Under the sanitizer the preloaded library comes before its runtime, which it then must not refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.set["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return env;
}

bool CloseOnExec(int pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("flags:", 0) != 0) continue;
    // fdinfo prints the flags in octal, hence base 8.
    unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
    return (flags & 02000000) != 0;  // O_CLOEXEC as fdinfo shows it
  }
  return false;
}
