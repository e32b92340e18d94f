// The user's folders and the small file chores the layer's stores share.
#pragma once
#include <cstddef>
#include <string>

namespace layer {

std::string HomeFolder();    // $HOME, else the password database's entry
std::string ConfigFolder();  // ${XDG_CONFIG_HOME:-$HOME/.config}
std::string StateFolder();   // ${XDG_STATE_HOME:-$HOME/.local/state}
// Creates every missing folder on the way, private to the user.
bool MakeFolders(const std::string& folder);
// fsyncs a folder so a rename in it is durable.
void SyncFolder(const std::string& folder);
// Writes everything, retrying interrupted and short writes.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace layer
