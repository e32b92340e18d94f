// Disabling a box's owner and running Qt dialogs in a nested loop of their own.
#include "user/modality.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace layer {

OwnerDisabled::OwnerDisabled(WindowObject* owner) {
  if (!owner) return;
  owner_ = owner->Widget();
  if (owner_) disabled_.emplace_back(owner_->window());
  // Taken once, so a dialog opened later, such as one shown by the nested loop, is not in the list
  // and keeps its input.
  for (QWidget* window : OpenDialogWidgets()) disabled_.emplace_back(window);
  qApp->installEventFilter(this);
}

OwnerDisabled::~OwnerDisabled() {
  // The QPointer is null if the owner was deleted while the box was open.
  if (owner_ && owner_->isVisible()) owner_->activateWindow();
}

bool OwnerDisabled::eventFilter(QObject* target, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
      break;
    case QEvent::Close:
      // Only a close from the window system is refused; the program's own close() still goes
      // through.
      if (event->spontaneous()) break;
      return false;
    default:
      return false;
  }
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget) return false;
  // A box parented to the owner is a window itself, so window() stops at the box and its input
  // passes.
  QWidget* window = widget->window();
  for (const QPointer<QWidget>& disabled : disabled_)
    if (disabled == window) return true;
  return false;
}

namespace {

class Unminimizer : public QObject {
 public:
  explicit Unminimizer(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && window_.isMinimized())
      QTimer::singleShot(0, &window_, [window = &window_] {
        window->showNormal();
        window->activateWindow();
      });
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

// The window is the filter's parent and deletes it.
void KeepUnminimized(QWidget& window) { new Unminimizer(window); }

int RunNested(QDialog& dialog) {
  KeepUnminimized(dialog);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.setWindowModality(Qt::NonModal);
  dialog.show();
  dialog.activateWindow();
  // A dialog already finished has emitted its signal before the loop ran, so exec() would wait for
  // a quit that never comes.
  if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
  return dialog.result();
}

}  // namespace layer
