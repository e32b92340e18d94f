// The shell's own helpers for finding a notification area and waiting for one.
#pragma once
#include <xcb/xcb.h>

#include <functional>
#include <string>

namespace layer {

// The display's default screen, whose XEmbed tray holds the manager selection _NET_SYSTEM_TRAY_S<n>.
int XScreenNumber();
std::string XEmbedSelectionName();
// The atom of the name, made if it is new.
xcb_atom_t XAtom(xcb_connection_t* connection, const std::string& name);
// The XEmbed tray manager's window, 0 without one (or without an X display).
xcb_window_t XEmbedTrayOwner();
// Whether a StatusNotifierItem watcher on the session bus has a host.
bool StatusNotifierHostPresent();
// The size the StatusNotifierItem host draws items at where it says (xfce4-panel), else 0.
int ItemHostIconSize();
// Whether a session bus is there to be asked: asking for one that is not would autolaunch a bus daemon.
bool SessionBusExists();
// Starts watching, once, for a notification area that comes, goes or restarts, by events only; changed runs
// from the program's loop after each, with watcherCame true when a StatusNotifierItem watcher (re)started.
void WatchNotificationArea(std::function<void(bool watcherCame)> changed);

}  // namespace layer
