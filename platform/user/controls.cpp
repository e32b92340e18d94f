// The part every dialog control shares: text, font, enabling, focus policy and its
// creation from a template item; EnableWindow and IsWindowEnabled.
//
// Subset: WM_SETTEXT, WM_GETTEXT (the buffer's size in wParam; returns the bytes
// copied, never half a UTF-8 character) and WM_SETFONT (lParam's redraw flag is
// ignored: Qt repaints; the control is fitted to its template place again with the
// new font) on every control; each class adds its own messages.
// Control classes: EDIT, BUTTON, STATIC and COMBOBOX. WS_TABSTOP gives Tab focus,
// WS_DISABLED and WS_VISIBLE are honoured.
#include <QWidget>
#include <cstring>
#include <strings.h>

#include "user/controls.h"
#include "gdi/gdi_objects.h"

namespace layer {

Control::Control(ControlHost& host, const res::DialogControl& item, QWidget* widget)
    : host_(host), item_(item), widget_(widget) {}

LRESULT Control::Deliver(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      SetText(FromAnsi(reinterpret_cast<const char*>(lParam)));
      return TRUE;
    case WM_GETTEXT:
      return static_cast<LRESULT>(CopyAnsi(reinterpret_cast<char*>(lParam), wParam, ToAnsi(Text())));
    case WM_SETFONT:
      if (std::optional<QFont> font = FontFromHandle(reinterpret_cast<HFONT>(wParam))) {
        widget_->setFont(*font);
        widget_->setGeometry(Fit(place_));
      }
      return 0;
    default:
      return OnMessage(msg, wParam, lParam).value_or(0);
  }
}

std::optional<LRESULT> Control::OnMessage(UINT, WPARAM, LPARAM) { return std::nullopt; }

void Control::Place(const QRect& place) {
  place_ = place;
  widget_->setGeometry(Fit(place));
}

BOOL Control::Enable(BOOL enable) {
  BOOL wasDisabled = widget_->isEnabled() ? FALSE : TRUE;
  widget_->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL Control::IsEnabled() const { return widget_->isEnabled() ? TRUE : FALSE; }

std::unique_ptr<Control> CreateControl(ControlHost& host, const res::DialogControl& item, QWidget* parent,
                                       const QRect& place) {
  const char* name = item.className ? item.className : "";
  std::unique_ptr<Control> control;
  if (strcasecmp(name, "EDIT") == 0)
    control = CreateEdit(host, item, parent);
  else if (strcasecmp(name, "BUTTON") == 0)
    control = CreateButton(host, item, parent);
  else if (strcasecmp(name, "STATIC") == 0)
    control = CreateStatic(host, item, parent);
  else if (strcasecmp(name, "COMBOBOX") == 0)
    control = CreateComboBox(host, item, parent);
  if (!control) return nullptr;

  QWidget* widget = control->Widget();
  control->Place(place);
  // Labels and frames never take the focus; the others by click, and by Tab only with WS_TABSTOP.
  if (widget->focusPolicy() != Qt::NoFocus)
    widget->setFocusPolicy(control->HasStyle(WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  widget->setEnabled(!control->HasStyle(WS_DISABLED));
  widget->setVisible(control->HasStyle(WS_VISIBLE));
  return control;
}

}  // namespace layer

namespace w32 {

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  layer::WindowObject* window = layer::FromHandle(hwnd);
  return window ? window->Enable(enable) : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  layer::WindowObject* window = layer::FromHandle(hwnd);
  return window ? window->IsEnabled() : FALSE;
}

}  // namespace w32
