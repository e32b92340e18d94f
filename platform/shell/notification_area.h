// The shell's own helpers for finding a notification area and waiting for one.
#pragma once
#include <functional>
#include <string>

namespace layer {

// The XEmbed tray's manager selection for the display's default screen: _NET_SYSTEM_TRAY_S<n>.
std::string XEmbedSelectionName();
// Whether a session bus is there to be asked: asking for one that is not would autolaunch a bus daemon.
bool SessionBusExists();
// Starts watching, once, for a notification area that comes, goes or restarts, by events only; changed runs
// from the program's loop after each, with watcherCame true when a StatusNotifierItem watcher (re)started.
void WatchNotificationArea(std::function<void(bool watcherCame)> changed);

}  // namespace layer
