// Handing a TrackPopupMenu menu to a desktop that draws it itself (a StatusNotifierItem host's
// com.canonical.dbusmenu), instead of showing it as a window of the program's own.
#pragma once
#include <functional>

class QMenu;

namespace layer {

// Runs ask (which sends the program its right press); a TrackPopupMenu made inside it fills target with
// the menu's items (the same menu again keeps the items it has) and returns at once, and a triggered item
// is posted to its owner as WM_COMMAND(id, 0). Without such a call target's items are hidden: the program
// showed no menu. Returns whether it filled it.
bool ExportNextPopupMenu(QMenu& target, const std::function<void()>& ask);

}  // namespace layer
