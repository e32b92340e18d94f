// ShellExecuteA: the default ("open") verb only. Programs are started directly with the parameters;
// documents, folders and links go to the desktop's opener, xdg-open, without them. The show command
// is not applied: Linux has no way to ask a program or the opener for a minimized or maximized window.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "process/command_line.h"
#include "shell/shell_execute_spawn.h"
#include "shell/shell_execute_target.h"
#include "win32_decls.h"

namespace layer {
namespace {

// The shell's result codes; anything above 32 means success.
constexpr intptr_t kOutOfResources = 0;
constexpr intptr_t kFileNotFound = 2;
constexpr intptr_t kPathNotFound = 3;
constexpr intptr_t kAccessDenied = 5;
constexpr intptr_t kOutOfMemory = 8;
constexpr intptr_t kBadFormat = 11;
constexpr intptr_t kShare = 26;
constexpr intptr_t kNoAssociation = 31;
constexpr intptr_t kStarted = 42;

constexpr char kOpener[] = "xdg-open";

intptr_t CodeForErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOMEM:
    case E2BIG: return kOutOfMemory;
    case ENOEXEC:
    case ELIBBAD: return kBadFormat;
    case ETXTBSY: return kShare;
    default: return kOutOfResources;
  }
}

// The start-up directory must be an existing folder: 0, or an errno whose absence reads as "path not found".
int DirectoryError(const std::string& directory) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0) return errno == ENOENT ? ENOTDIR : errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

intptr_t Launch(const char* verb, const char* file, const char* parameters, const char* directory) {
  if (verb != nullptr && *verb != '\0' && strcasecmp(verb, "open") != 0) return kNoAssociation;
  if (file == nullptr || *file == '\0') return kFileNotFound;
  std::string folder = directory != nullptr ? directory : "";
  int error = folder.empty() ? 0 : DirectoryError(folder);
  if (error != 0) return CodeForErrno(error);
  LaunchTarget target = ResolveLaunchTarget(file);
  switch (target.kind) {
    case LaunchTarget::Kind::kFailed: return CodeForErrno(target.error);
    case LaunchTarget::Kind::kProgram: {
      std::vector<std::string> args{target.path};
      for (std::string& arg : SplitCommandLine(parameters)) args.push_back(std::move(arg));
      error = SpawnDetached(target.path, args, folder);
      break;
    }
    case LaunchTarget::Kind::kDocument: {
      std::string opener = FindProgramOnPath(kOpener);
      if (opener.empty()) return kNoAssociation;
      error = SpawnDetached(opener, {opener, target.path}, folder);
      break;
    }
  }
  return error == 0 ? kStarted : CodeForErrno(error);
}

}  // namespace
}  // namespace layer

w32::HINSTANCE w32::ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
  return reinterpret_cast<HINSTANCE>(layer::Launch(verb, file, parameters, directory));
}
