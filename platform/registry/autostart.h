// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run as XDG autostart entries.
#pragma once
#include <string>

#include "win32_decls.h"

namespace layer {

// Value NAME is the entry ${XDG_CONFIG_HOME:-~/.config}/autostart/<name in lower case>.desktop,
// its text the command line (a quoted program path, as Windows' Run values hold). Setting it
// writes the entry (atomically, 0600); deleting it removes the entry, or, where a system-wide
// one ($XDG_CONFIG_DIRS, else /etc/xdg, /autostart/) would still start the program, writes
// the user's entry with Hidden=true, which turns that one off. Reading gives the command while
// an entry starts the program at login.
w32::LONG SetAutostart(const std::string& name, const std::string& command);
w32::LONG DeleteAutostart(const std::string& name);
w32::LONG QueryAutostart(const std::string& name, std::string* command);

}  // namespace layer
