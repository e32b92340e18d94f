// Reading a process's open descriptors from /proc.
#include "faults/proc_fds.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::vector<std::pair<int, std::string>> OpenDescriptors(int pid) {
  std::vector<std::pair<int, std::string>> open;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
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

namespace {

// The inodes of every local socket of the machine ("socket:[<inode>]"), from /proc/net/unix.
std::vector<std::string> LocalSocketTargets() {
  std::vector<std::string> targets;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field, inode;
    for (int i = 0; i < 7 && fields >> field; ++i) inode = field;
    targets.push_back("socket:[" + inode + "]");
  }
  return targets;
}

}  // namespace

int OpenSockets(int pid) {
  std::vector<std::string> local = LocalSocketTargets();
  int sockets = 0;
  for (const auto& [fd, target] : OpenDescriptors(pid))
    sockets += target.rfind("socket:", 0) == 0 && std::find(local.begin(), local.end(), target) == local.end();
  return sockets;
}

bool CloseOnExec(int pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("flags:", 0) != 0) continue;
    unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
    return (flags & 02000000) != 0;  // O_CLOEXEC as fdinfo shows it
  }
  return false;
}
