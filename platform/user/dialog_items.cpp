// Calls on a dialog's controls by id: GetDlgItem, SetDlgItemTextA, GetDlgItemTextA,
// SendDlgItemMessageA, CheckDlgButton, IsDlgButtonChecked, CheckRadioButton.
//
// Each is the control message it stands for (WM_SETTEXT, WM_GETTEXT, BM_SETCHECK,
// BM_GETCHECK) sent to the first control of the dialog with that id. A handle that
// is no open dialog, or an id no control has, gives NULL, FALSE or 0.
#include "user/dialog.h"

namespace {

layer::Control* ItemOf(w32::HWND dialog, int id) {
  layer::DialogWindow* window = layer::DialogFromHandle(dialog);
  return window ? window->Item(id) : nullptr;
}

}  // namespace

namespace w32 {

HWND GetDlgItem(HWND dialog, int id) {
  layer::Control* control = ItemOf(dialog, id);
  return control ? control->Handle() : nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  layer::Control* control = ItemOf(dialog, id);
  return control ? static_cast<BOOL>(control->Deliver(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

// Returns the bytes copied without the terminator; the text is cut to fit, never inside a character.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity) {
  layer::Control* control = ItemOf(dialog, id);
  if (!control || capacity <= 0) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  const LRESULT copied = control->Deliver(WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer));
  return static_cast<UINT>(copied);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  layer::Control* control = ItemOf(dialog, id);
  return control ? control->Deliver(msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  layer::Control* control = ItemOf(dialog, id);
  if (!control) return FALSE;
  control->Deliver(BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  layer::Control* control = ItemOf(dialog, id);
  return control ? static_cast<UINT>(control->Deliver(BM_GETCHECK, 0, 0)) : 0;
}

// Checks checkId and clears every other button whose id lies in firstId..lastId.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  layer::DialogWindow* window = layer::DialogFromHandle(dialog);
  if (!window) return FALSE;
  for (const auto& control : window->Items())
    if (control->Id() >= firstId && control->Id() <= lastId)
      control->Deliver(BM_SETCHECK, control->Id() == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

}  // namespace w32
