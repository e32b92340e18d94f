// Changing a loaded menu: GetMenuItemCount, AppendMenuA, DeleteMenu and EnableMenuItem.
//
// Subset: items are named by position (MF_BYPOSITION); appended items are strings (MF_STRING),
// optionally MF_GRAYED; DeleteMenu of a pop-up leaves its items in the registry, as the layer never
// frees a menu. EnableMenuItem greys or enables an item or a pop-up (the pop-up cannot be opened).
#include "internal.h"
#include "user/menu_handle.h"

namespace w32 {

int GetMenuItemCount(HMENU menu) {
  const layer::MenuObject* object = layer::MenuFromHandle(menu);
  return object ? static_cast<int>(object->items.size()) : -1;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  layer::MenuObject* object = layer::MenuFromHandle(menu);
  if (!object || !text || (flags & ~MF_GRAYED) != MF_STRING || id > 0xFFFF) return FALSE;
  object->items.push_back(layer::MenuEntry{text, static_cast<unsigned>(id), false, (flags & MF_GRAYED) != 0, nullptr});
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  layer::MenuObject* object = layer::MenuFromHandle(menu);
  if (!object || flags != MF_BYPOSITION || position >= object->items.size()) return FALSE;
  object->items.erase(object->items.begin() + position);
  return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT position, UINT flags) {
  layer::MenuObject* object = layer::MenuFromHandle(menu);
  if (!object || !(flags & MF_BYPOSITION) || (flags & ~(MF_BYPOSITION | MF_GRAYED)) != 0 || position >= object->items.size())
    return -1;
  layer::MenuEntry& item = object->items[position];
  BOOL previous = item.grayed ? MF_GRAYED : MF_ENABLED;
  item.grayed = (flags & MF_GRAYED) != 0;
  return previous;
}

}  // namespace w32
