// Win32's modality for boxes and dialogs, which Qt's window modality does not give: Qt's
// application modality also blocks the tray icon's window, so no click would reach the program.
#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "internal.h"

class QDialog;

namespace layer {

// While it lives, the owner and the program's other open dialogs take no input (mouse, keys,
// the close box), as DialogBoxParamA and MessageBoxA with an owner disable them; with no owner
// nothing is disabled. Afterwards the owner is activated again. The tray entry is no window of
// the program: it stays live. Input is refused rather than QWidget::setEnabled(false) used,
// which would also disable the box itself, a child of its owner; and a disabled Win32 dialog
// does not grey its controls either.
class OwnerDisabled : public QObject {
 public:
  explicit OwnerDisabled(WindowObject* owner);
  ~OwnerDisabled() override;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override;

 private:
  QPointer<QWidget> owner_;
  std::vector<QPointer<QWidget>> disabled_;
};

// Shows a Qt dialog without Qt's modality and runs a nested loop until it finishes;
// returns its result. The caller keeps the owner disabled.
int RunNested(QDialog& dialog);

// A Win32 dialog or box has no minimize box. The dialogs ask the window manager for none
// (Qt's _MOTIF_WM_HINTS), but some managers offer it anyway, and a minimized dialog would vanish
// with no way back (it has no task bar entry): the window comes straight back when minimized.
void KeepUnminimized(QWidget& window);

// The widgets of the program's open dialogs (dialog.cpp).
std::vector<QWidget*> OpenDialogWidgets();

}  // namespace layer
