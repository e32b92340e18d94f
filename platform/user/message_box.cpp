// MessageBoxA: a real box on a desktop, a console line where there is no notification area.
// The box disables its owner only (modality.h): tray clicks keep arriving while it is open.
// Subset: MB_OK and MB_YESNO. A box nobody can answer (the console, a quit under way) gives OK,
// and No for a question, so that nothing is agreed to without the user.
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

}  // namespace
}  // namespace layer

void platform_testing::SetMessageBoxHook(BoxHook hook) { layer::Hook() = std::move(hook); }

namespace w32 {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  const bool question = (type & 0xF) == MB_YESNO;
  const int unanswered = question ? IDNO : IDOK;
  if (layer::Hook()) return layer::Hook()(caption, text);
  if (!layer::HasNotificationArea()) {
    layer::ConsoleLine(std::string("box: ") + caption + ": " + layer::OneLine(text));
    return unanswered;
  }
  if (layer::QuitPosted()) return unanswered;
  layer::WindowObject* ownerWindow = layer::FromHandle(owner);
  QMessageBox box(question ? QMessageBox::Warning : QMessageBox::NoIcon, layer::FromAnsi(caption),
                  layer::FromAnsi(text), question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  ownerWindow ? ownerWindow->Widget() : nullptr);
  if (question) box.setDefaultButton(QMessageBox::No);
  layer::OwnerDisabled disabled(ownerWindow);
  layer::ModalScope scope([&box, question] { box.done(question ? QMessageBox::No : QMessageBox::Ok); });
  int answer = layer::RunNested(box);
  if (!question) return IDOK;
  return answer == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace w32
