// The Run key's values as XDG autostart entries (autostart.h).
#include "registry/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "process/user_folders.h"

namespace layer {
namespace {

// "My App" becomes "my_app.desktop". Names that differ only in case or punctuation therefore share
// one entry, and no slash can reach the path.
std::string FileName(const std::string& name) {
  std::string file;
  for (char c : name) file += isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c)) : '_';
  return file + ".desktop";
}

std::string UserFolder() { return ConfigFolder() + "/autostart"; }

// The first system-wide entry of that name, "" when there is none.
std::string SystemEntry(const std::string& file) {
  const char* dirs = getenv("XDG_CONFIG_DIRS");
  // The folders are tried in the order listed, so the earliest one with a readable entry wins. An
  // empty variable counts as unset.
  std::stringstream list(dirs && *dirs ? dirs : "/etc/xdg");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty() || dir[0] != '/') continue;
    std::string path = dir + "/autostart/" + file;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

// The key's value of an entry's [Desktop Entry] group, "" when absent.
std::string EntryValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// A quoted or bare program path as one Exec argument, quoted by the entry's rules.
std::string ExecLine(const std::string& command) {
  // The whole text is taken as one path, so a blank in it does not start a second argument. The
  // path /opt/a$b/100% becomes "/opt/a\$b/100%%", the percent sign doubled because Exec uses a
  // single one for its field codes.
  std::string path = command;
  // Outer quotes come off first, or they would be escaped as part of the path. The size check
  // keeps a lone quote from counting as a pair.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

LONG WriteEntry(const std::string& file, const std::string& exec, bool hidden) {
  std::string folder = UserFolder();
  if (!MakeFolders(folder)) return ERROR_ACCESS_DENIED;
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Tindrell\nComment=Watches a POP3 mailbox from the notification area\n"
      "Exec=" + exec + "\nIcon=tindrell\nTerminal=false\nX-GNOME-Autostart-enabled=" + (hidden ? "false" : "true") +
      "\n" + (hidden ? "Hidden=true\n" : "");
  // The temporary file is in the same folder as the entry, so that rename can replace the entry in
  // one step and a reader finds the old text or the new, never a part.
  std::string temporary = folder + "/." + file + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  // The data must reach the disk before the rename, or a crash could leave the entry's name on an
  // incomplete file.
  bool written = WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(temporary.c_str(), (folder + "/" + file).c_str()) != 0) {
    unlink(temporary.c_str());
    return ERROR_ACCESS_DENIED;
  }
  SyncFolder(folder);
  return ERROR_SUCCESS;
}

}  // namespace

LONG SetAutostart(const std::string& name, const std::string& command) {
  return WriteEntry(FileName(name), ExecLine(command), false);
}

LONG DeleteAutostart(const std::string& name) {
  const std::string file = FileName(name);
  const std::string system = SystemEntry(file);
  // The system entry's Exec text is already quoted by the entry's rules, so it skips ExecLine,
  // which would escape it a second time.
  if (!system.empty()) return WriteEntry(file, EntryValue(system, "Exec"), true);
  if (unlink((UserFolder() + "/" + file).c_str()) == 0) return ERROR_SUCCESS;
  return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LONG QueryAutostart(const std::string& name, std::string* command) {
  const std::string file = FileName(name);
  std::string path = UserFolder() + "/" + file;
  // A user's entry hides the system-wide one of the same file name, even when it is there only to
  // say Hidden=true. That is what makes a deletion by DeleteAutostart hold.
  if (access(path.c_str(), F_OK) != 0) path = SystemEntry(file);
  if (path.empty() || EntryValue(path, "Hidden") == "true") return ERROR_FILE_NOT_FOUND;
  *command = EntryValue(path, "Exec");
  return ERROR_SUCCESS;
}

}  // namespace layer
