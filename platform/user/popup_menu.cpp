// Pop-up menus: TrackPopupMenu as a real QMenu, and SetForegroundWindow, which
// the program calls before it so that the menu closes when the user clicks elsewhere.
//
// Subset: the menu is read from the layer's menu handles (menu_handle.h): items,
// separators and nested pop-ups, with '&' marking the access key ("&&" a plain '&');
// grayed items and pop-ups are shown disabled. It opens with its
// top-left corner at (x, y) in screen coordinates (the alignment and button flags of
// the program's calls are 0: left-aligned, left button); Qt keeps it on the screen.
// The rectangle argument is ignored. The chosen item is posted to the owner as
// WM_COMMAND(id, 0); with TPM_RETURNCMD it is returned instead and nothing is posted.
// Escape or a click elsewhere chooses nothing. On Wayland the point is not the program's to choose: the
// compositor places the menu (a fixed-size window), and a click elsewhere does not close it. The menu runs
// a nested loop, inside which posted messages are dispatched; PostQuitMessage closes it.
// SetForegroundWindow activates the window's widget, if it has one; TRUE for any window.
// A menu asked for by a desktop that draws menus itself (menu_export.h) is handed to it instead:
// TrackPopupMenu then returns at once (0 with TPM_RETURNCMD) and the item chosen later is posted.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"
#include "user/menu_export.h"
#include "user/menu_handle.h"

namespace layer {
namespace {

// Fills menu with the items; a triggered item's id goes to chosen.
void Fill(QMenu& menu, const MenuObject& items, const std::function<void(int)>& chosen) {
  for (const MenuEntry& item : items.items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (item.popup) {
      QMenu* popup = menu.addMenu(FromAnsi(item.text.c_str()));
      popup->menuAction()->setEnabled(!item.grayed);
      Fill(*popup, *item.popup, chosen);
    } else {
      const int id = static_cast<int>(item.id);
      QAction* action = menu.addAction(FromAnsi(item.text.c_str()));
      action->setEnabled(!item.grayed);
      QObject::connect(action, &QAction::triggered, &menu, [chosen, id] { chosen(id); });
    }
  }
}

// The desktop's menu waiting for the program's next TrackPopupMenu, while one is asked for, and what it
// holds: a host that is showing the menu as it asks loses it if its items are made anew, so the same
// menu keeps its items.
QMenu* exportTarget = nullptr;
bool exported = false;
struct Exported {
  const QMenu* target;
  const MenuObject* items;
  HWND owner;
  std::string shown;  // the items as they were filled in (Describe): the program may have changed them since
};

// The items' texts, ids and states, pop-ups within, as one text to compare.
std::string Describe(const MenuObject& items) {
  std::string text;
  for (const MenuEntry& item : items.items) {
    text += item.text + '\x1F' + std::to_string(item.id) + (item.separator ? "-" : "") + (item.grayed ? "g" : "");
    if (item.popup) text += "{" + Describe(*item.popup) + "}";
    text += '\x1E';
  }
  return text;
}
std::vector<Exported> exports;

void ShowItems(QMenu& menu, bool visible) {
  for (QAction* action : menu.actions()) action->setVisible(visible);
}

void Export(QMenu& target, const MenuObject& items, HWND owner) {
  exported = true;
  auto same =
      std::find_if(exports.begin(), exports.end(), [&target](const Exported& e) { return e.target == &target; });
  std::string shown = Describe(items);
  if (same != exports.end() && same->items == &items && same->owner == owner && same->shown == shown) {
    ShowItems(target, true);
    return;
  }
  target.clear();
  qDeleteAll(target.findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
  Fill(target, items, [owner](int id) {
    if (FromHandle(owner)) PostMessageA(owner, WM_COMMAND, static_cast<WPARAM>(id), 0);
  });
  if (same != exports.end()) exports.erase(same);
  exports.push_back({&target, &items, owner, shown});
  QObject::connect(&target, &QObject::destroyed, [target = &target] {
    std::erase_if(exports, [target](const Exported& e) { return e.target == target; });
  });
}

}  // namespace

bool ExportNextPopupMenu(QMenu& target, const std::function<void()>& ask) {
  QMenu* outer = exportTarget;
  exportTarget = &target;
  exported = false;
  ask();
  const bool filled = exported;
  exportTarget = outer;
  // No menu this time (a dialog is open): the host's menu shows no items.
  if (!filled) ShowItems(target, false);
  return filled;
}

}  // namespace layer

namespace w32 {

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  const layer::MenuObject* items = layer::MenuFromHandle(menu);
  if (!items || !layer::FromHandle(owner) || layer::QuitPosted()) return FALSE;
  if (QMenu* target = layer::exportTarget) {
    layer::exportTarget = nullptr;
    layer::Export(*target, *items, owner);
    return flags & TPM_RETURNCMD ? 0 : TRUE;
  }
  QMenu popup;
  int chosen = 0;
  layer::Fill(popup, *items, [&popup, &chosen](int id) {
    chosen = id;
    popup.close();
  });
  {
    layer::ModalScope scope([&popup] { popup.close(); });
    // Wayland lets a menu sit only beside a window of the program's own; the tray's has none, so it is a
    // window the compositor places: one of a fixed size, which a tiling compositor floats, not spreads.
    if (QGuiApplication::platformName() == "wayland") popup.setFixedSize(popup.sizeHint());
    popup.exec(QPoint(x, y));
  }
  if (flags & TPM_RETURNCMD) return chosen;
  if (chosen) PostMessageA(owner, WM_COMMAND, static_cast<WPARAM>(chosen), 0);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  layer::WindowObject* window = layer::FromHandle(hwnd);
  if (!window) return FALSE;
  if (QWidget* widget = window->Widget()) {
    widget->raise();
    widget->activateWindow();
  }
  return TRUE;
}

}  // namespace w32
