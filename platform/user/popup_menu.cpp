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
// Escape or a click elsewhere chooses nothing. The menu runs a nested loop, inside
// which posted messages are dispatched; PostQuitMessage closes it.
// SetForegroundWindow activates the window's widget, if it has one; TRUE for any window.
#include <QAction>
#include <QMenu>
#include <QWidget>

#include "internal.h"
#include "user/menu_handle.h"

namespace layer {
namespace {

// Fills menu with the items; a triggered item's id goes to chosen and closes the whole menu.
void Fill(QMenu& root, QMenu& menu, const MenuObject& items, int* chosen) {
  for (const MenuEntry& item : items.items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (item.popup) {
      QMenu* popup = menu.addMenu(FromAnsi(item.text.c_str()));
      popup->menuAction()->setEnabled(!item.grayed);
      Fill(root, *popup, *item.popup, chosen);
    } else {
      const int id = static_cast<int>(item.id);
      QAction* action = menu.addAction(FromAnsi(item.text.c_str()));
      action->setEnabled(!item.grayed);
      QObject::connect(action, &QAction::triggered, &menu, [&root, chosen, id] {
        *chosen = id;
        root.close();
      });
    }
  }
}

}  // namespace
}  // namespace layer

namespace w32 {

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  const layer::MenuObject* items = layer::MenuFromHandle(menu);
  if (!items || !layer::FromHandle(owner) || layer::QuitPosted()) return FALSE;
  QMenu popup;
  int chosen = 0;
  layer::Fill(popup, popup, *items, &chosen);
  {
    layer::ModalScope scope([&popup] { popup.close(); });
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
