// MessageBoxA: a real box on a desktop, a console line where there is no notification area.
// The box disables its owner only (modality.h): tray clicks keep arriving while it is open.
#include <QMessageBox>

#include "internal.h"
#include "user/modality.h"
#include "testing.h"

namespace layer {
namespace {

platform_testing::BoxHook& Hook() {
  static platform_testing::BoxHook hook;
  return hook;
}

std::string OneLine(const char* text) {
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' && p[1] == '\n') continue;
    line += (*p == '\n' || *p == '\r') ? ' ' : *p;
  }
  return line;
}

}  // namespace
}  // namespace layer

void platform_testing::SetMessageBoxHook(BoxHook hook) { layer::Hook() = std::move(hook); }

namespace w32 {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  if (layer::Hook()) return layer::Hook()(caption, text);
  if (!layer::HasNotificationArea()) {
    layer::ConsoleLine(std::string("box: ") + caption + ": " + layer::OneLine(text));
    return IDOK;
  }
  if (layer::QuitPosted()) return IDOK;
  layer::WindowObject* ownerWindow = layer::FromHandle(owner);
  QMessageBox box(QMessageBox::NoIcon, layer::FromAnsi(caption), layer::FromAnsi(text), QMessageBox::Ok,
                  ownerWindow ? ownerWindow->Widget() : nullptr);
  layer::OwnerDisabled disabled(ownerWindow);
  layer::ModalScope scope([&box] { box.done(QMessageBox::Ok); });
  layer::RunNested(box);
  return IDOK;
}

}  // namespace w32
