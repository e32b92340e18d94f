// The folder of the user's shared objects (instance_files.h).
#include "process/instance_files.h"

#include <cctype>
#include <cstdlib>

#include "process/user_folders.h"

namespace layer {

// With ".lock" as suffix, "Local\My App" ends as "My_App.lock". Names that differ only in replaced
// characters, such as "My App" and "My_App", share one file.
std::string InstanceFilePath(const std::string& name, const std::string& suffix) {
  std::string base = name;
  if (base.rfind("Local\\", 0) == 0) base = base.substr(6);
  if (base.empty() || base.find('\\') != std::string::npos) return "";
  for (char& c : base)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // An XDG_RUNTIME_DIR that is empty or not an absolute path counts as unset.
  std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) : ConfigFolder() + "/Tindrell";
  if (!MakeFolders(folder)) return "";
  return folder + "/" + base + suffix;
}

}  // namespace layer
