// What an HMENU of the layer names: a list of items of the compiled resource
// tables (resource_tables.h), for the pop-up menu code to read.
#pragma once
#include "user/resource_tables.h"
#include "win32_decls.h"

namespace layer {

// The items of a menu resource's top level (LoadMenuA) or of one of its pop-ups
// (GetSubMenu). Menus are read-only and live as long as the process.
struct MenuObject {
  const res::MenuItem* items;
  int count;
};

// nullptr for NULL, stale or foreign handles.
const MenuObject* MenuFromHandle(w32::HMENU menu);

}  // namespace layer
