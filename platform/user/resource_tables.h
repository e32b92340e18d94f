// The compiled form of res/tindrell.rc: tables the resource compiler (tools/rcc)
// generates and the layer's menu, icon and dialog calls read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace layer::res {

struct MenuItem {
  const char* text;        // nullptr for a separator
  uint16_t id;             // command id; 0 for pop-ups and separators
  bool popup;              // opens `items`
  bool separator;
  const MenuItem* items;   // pop-up's items
  int count;
};

struct Menu {
  int id;
  const MenuItem* items;   // top-level items (pop-ups)
  int count;
};

struct DialogControl {
  const char* className;   // "BUTTON", "EDIT", "STATIC", "COMBOBOX"
  const char* text;        // never nullptr
  int id;                  // -1 for IDC_STATIC
  int x, y, cx, cy;        // dialog units
  uint32_t style;          // includes WS_CHILD | WS_VISIBLE and the statement's implied styles
  uint32_t exStyle;
};

struct Dialog {
  int id;
  const char* caption;
  int x, y, cx, cy;        // dialog units
  uint32_t style;
  uint32_t exStyle;
  int pointSize;
  const char* fontFace;
  const DialogControl* controls;   // template order
  int count;
};

struct Icon {
  int id;
  const unsigned char* data;  // the .ico file's bytes
  size_t size;
};

extern const Menu kMenus[];
extern const int kMenuCount;
extern const Dialog kDialogs[];
extern const int kDialogCount;
extern const Icon kIcons[];
extern const int kIconCount;

const Menu* FindMenu(int id);
const Dialog* FindDialog(int id);
const Icon* FindIcon(int id);

}  // namespace layer::res
