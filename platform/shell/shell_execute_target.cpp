// Deciding what ShellExecuteA starts for a file name: the program itself, or the desktop's opener.
#include "shell/shell_execute_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace layer {
namespace {

constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

// "scheme:" with a scheme of two or more letters, digits, '+', '-' or '.', starting with a letter.
bool IsLink(const std::string& file) {
  size_t colon = file.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(file[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Relative to our current directory now, since a program may be started in another one.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool FolderOfExists(const std::string& absolutePath) {
  size_t slash = absolutePath.rfind('/');
  std::string folder = slash == 0 ? "/" : absolutePath.substr(0, slash);
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

LaunchTarget Failed(int error) { return {LaunchTarget::Kind::kFailed, "", error}; }

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : kDefaultPath;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (IsExecutableFile(candidate)) return Absolute(candidate);
    start = end + 1;
  }
  return "";
}

LaunchTarget ResolveLaunchTarget(const std::string& file) {
  if (IsLink(file)) return {LaunchTarget::Kind::kDocument, file, 0};
  if (file.find('/') == std::string::npos) {
    std::string program = FindProgramOnPath(file);
    if (!program.empty()) return {LaunchTarget::Kind::kProgram, program, 0};
  }
  std::string path = Absolute(file);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    int error = errno;
    return Failed(error == ENOENT && !FolderOfExists(path) ? ENOTDIR : error);
  }
  // Any execute bit makes it a program; one we may not execute is refused, not opened as a document.
  if (S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
    if (access(path.c_str(), X_OK) != 0) return Failed(errno);
    return {LaunchTarget::Kind::kProgram, path, 0};
  }
  if (access(path.c_str(), R_OK) != 0) return Failed(errno);
  return {LaunchTarget::Kind::kDocument, path, 0};
}

}  // namespace layer
