// What an HMENU of the layer names: a menu's items, copied from the compiled resource tables
// (resource_tables.h) when it is loaded, for the program to change and the pop-up menu code to read.
#pragma once
#include <string>
#include <vector>

#include "user/resource_tables.h"
#include "win32_decls.h"

namespace layer {

struct MenuObject;

struct MenuEntry {
  std::string text;   // '&' marks the access key; empty for a separator
  unsigned id;        // command id; 0 for pop-ups and separators
  bool separator;
  bool grayed;        // shown, but cannot be chosen (or opened, for a pop-up)
  MenuObject* popup;  // the pop-up it opens, else nullptr
};

// The items of a menu resource's top level (LoadMenuA) or of one of its pop-ups (GetSubMenu).
// Menus live as long as the process.
struct MenuObject {
  std::vector<MenuEntry> items;
};

// nullptr for NULL, stale or foreign handles.
MenuObject* MenuFromHandle(w32::HMENU menu);

}  // namespace layer
