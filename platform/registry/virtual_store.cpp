// RedirectUnwritablePath: the per-user state folder for files an installed program cannot write beside itself.
#include <unistd.h>

#include <string>

#include "internal.h"
#include "process/user_folders.h"

namespace w32 {

void RedirectUnwritablePath(char* path, DWORD capacity) {
  std::string original = path;
  size_t slash = original.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : original.substr(0, slash);
  if (access(folder.c_str(), W_OK) == 0) return;
  std::string redirected = layer::StateFolder() + "/Tindrell";
  if (!layer::MakeFolders(redirected)) return;
  redirected += "/" + original.substr(slash == std::string::npos ? 0 : slash + 1);
  if (redirected.size() >= capacity) return;
  layer::CopyAnsi(path, capacity, redirected);
}

}  // namespace w32
