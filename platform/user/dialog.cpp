// The dialog manager: DialogBoxParamA and EndDialog over real modal QDialogs.
//
// DialogBoxParamA(instance, MAKEINTRESOURCEA(id), owner, proc, param) builds the
// dialog of the compiled template `id`: caption, client size and controls at their
// places in dialog units, converted with the base units of the template's font as
// the layer renders it (dialog_units.h), in template order; tab order is the
// template order of the WS_TABSTOP controls, from whichever control has the focus,
// and an edit that gets the focus by Tab or as the first tab stop has its text selected. DS_CENTER centres it on the screen,
// otherwise the template's x and y are taken from the owner's top-left corner (or
// the screen's). While it runs, its owner and the program's other dialogs are
// disabled (modality.h); the tray stays live. DS_SETFOREGROUND also raises it.
// WS_SYSMENU gives the close box.
//
// Messages to the proc: WM_INITDIALOG (wParam the first tab stop, lParam `param`;
// TRUE puts the focus on that control), WM_COMMAND with MAKEWPARAM(id, code) and
// the control's handle, WM_CTLCOLORSTATIC before a static paints, WM_CLOSE from
// the close box, and WM_DESTROY after the dialog is hidden, its controls still
// there. What the proc does not take gets DefDlgProc's treatment: WM_CLOSE becomes
// the IDCANCEL command; WM_NEXTDLGCTL with lParam TRUE gives the focus to the control
// wParam names (an edit's text selected), also from WM_INITDIALOG returning FALSE. Enter is the focused push button, else the default button
// (BS_DEFPUSHBUTTON), else IDOK; Escape is IDCANCEL; either does nothing while
// that button is disabled. Like Win32's dialog manager, the layer closes nothing by
// itself: only EndDialog ends the dialog, and DialogBoxParamA returns its result
// (-1 when the template is missing or names an unknown control class).
//
// Nested loop: the dialog runs a QEventLoop, inside which the queue dispatches posted
// messages (window_manager.cpp), so the main window keeps working while it is open.
// PostQuitMessage ends it with result 0, as WM_QUIT ends Win32's modal loops.
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <functional>

#include "user/dialog.h"
#include "user/dialog_units.h"
#include "user/modality.h"
#include "gdi/gdi_objects.h"
#include "testing.h"

namespace layer {

// The QDialog behind a dialog: keys and close requests go to the dialog manager.
class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(QWidget* parent) : QDialog(parent) {}
  std::function<bool(const QKeyEvent&)> onKey;
  std::function<void()> onClose;
  std::function<void()> onReject;
  std::function<bool(bool)> onTab;

 protected:
  // Tab and Shift+Tab from any control, also one the arrow keys moved to.
  bool focusNextPrevChild(bool next) override { return onTab ? onTab(next) : QDialog::focusNextPrevChild(next); }
  void keyPressEvent(QKeyEvent* event) override {
    if (onKey && onKey(*event))
      event->accept();
    else
      event->ignore();
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (onClose) onClose();
  }

 public:
  void reject() override {
    if (onReject) onReject();
  }
};

namespace {

std::vector<DialogWindow*>& OpenDialogs() {
  static std::vector<DialogWindow*> open;
  return open;
}

WPARAM CommandParam(int id, WORD code) {
  return static_cast<WPARAM>(static_cast<WORD>(id)) | static_cast<WPARAM>(code) << 16;
}

}  // namespace

DialogWindow::DialogWindow(const res::Dialog& dialog, WindowObject* owner, DLGPROC proc)
    : template_(dialog), owner_(owner), proc_(proc) {}

DialogWindow::~DialogWindow() {
  // The widgets go first: no signal may reach a control that is gone.
  widget_.reset();
  items_.clear();
}

bool DialogWindow::Build() {
  widget_ = std::make_unique<DialogWidget>(owner_ ? owner_->Widget() : nullptr);
  QDialog& dialog = *widget_;
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (template_.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  dialog.setWindowFlags(flags);
  KeepUnminimized(dialog);
  dialog.setWindowTitle(FromAnsi(template_.caption));
  const QFont font = DialogFont(template_);
  dialog.setFont(font);
  const BaseUnits units = BaseUnitsOf(font);
  dialog.setFixedSize(ToPixels(units, 0, 0, template_.cx, template_.cy).size());

  for (int i = 0; i < template_.count; ++i) {
    const res::DialogControl& item = template_.controls[i];
    std::unique_ptr<Control> control =
        CreateControl(*this, item, widget_.get(), ToPixels(units, item.x, item.y, item.cx, item.cy));
    if (!control) return false;
    items_.push_back(std::move(control));
  }
  widget_->onKey = [this](const QKeyEvent& event) { return OnKey(event); };
  widget_->onClose = [this] { Deliver(WM_CLOSE, 0, 0); };
  widget_->onReject = [this] { Cancel(); };
  widget_->onTab = [this](bool forward) { return MoveFocus(forward); };
  Place();
  return true;
}

void DialogWindow::Place() {
  QDialog& dialog = *widget_;
  QWidget* ownerWidget = owner_ ? owner_->Widget() : nullptr;
  QScreen* screen = ownerWidget && ownerWidget->screen() ? ownerWidget->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  if (template_.style & DS_CENTER) {
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    return;
  }
  const QPoint origin = ownerWidget ? ownerWidget->mapToGlobal(QPoint(0, 0)) : area.topLeft();
  dialog.move(origin + ToPixels(BaseUnitsOf(dialog.font()), template_.x, template_.y, 0, 0).topLeft());
}

namespace {

bool TakesTab(const Control& control) {
  return control.HasStyle(WS_TABSTOP) && control.Widget()->isEnabled() && !control.Widget()->isHidden();
}

}  // namespace

Control* DialogWindow::FirstTabStop() const {
  for (const auto& control : items_)
    if (TakesTab(*control)) return control.get();
  return nullptr;
}

// As Win32's dialog manager: the next (or previous) tab stop in template order after the
// control that has the focus, whichever way the focus got there.
bool DialogWindow::MoveFocus(bool forward) {
  QWidget* focus = widget_->focusWidget();
  const int count = static_cast<int>(items_.size());
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (focus && (items_[i]->Widget() == focus || items_[i]->Widget()->isAncestorOf(focus))) at = i;
  if (at < 0) at = forward ? count - 1 : 0;
  for (int step = 1; step <= count; ++step) {
    Control& next = *items_[((at + (forward ? step : -step)) % count + count) % count];
    if (!TakesTab(next)) continue;
    Focus(next, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}

// The dialog manager selects an edit's whole text when it gives it the focus.
void DialogWindow::Focus(Control& control, Qt::FocusReason reason) {
  control.Widget()->setFocus(reason);
  if (auto* edit = qobject_cast<QLineEdit*>(control.Widget())) edit->selectAll();
}

INT_PTR DialogWindow::Run(LPARAM param) {
  OwnerDisabled disabled(owner_);
  OpenDialogs().push_back(this);
  ModalScope scope([this] { End(0); });
  Control* first = FirstTabStop();
  const bool focusFirst = Deliver(WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->Handle() : nullptr), param);
  if (!ended_ && !QuitPosted()) {
    widget_->show();
    widget_->activateWindow();
    if (template_.style & DS_SETFOREGROUND) widget_->raise();
    if (focusFirst && (first = FirstTabStop())) Focus(*first, Qt::TabFocusReason);
    else if (requestedFocus_) Focus(*requestedFocus_, Qt::TabFocusReason);
    QEventLoop loop;
    loop_ = &loop;
    if (!ended_) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  widget_->hide();
  Deliver(WM_DESTROY, 0, 0);
  destroying_ = true;
  OpenDialogs().erase(std::find(OpenDialogs().begin(), OpenDialogs().end(), this));
  return result_;
}

void DialogWindow::End(INT_PTR result) {
  result_ = result;
  ended_ = true;
  if (loop_) loop_->exit(0);
}

Control* DialogWindow::Item(int id) const {
  for (const auto& control : items_)
    if (control->Id() == id) return control.get();
  return nullptr;
}

LRESULT DialogWindow::Deliver(UINT msg, WPARAM wParam, LPARAM lParam) {
  const INT_PTR taken = proc_(Handle(), msg, wParam, lParam);
  if (taken) return taken;
  if (msg == WM_CLOSE) Cancel();
  if (msg == WM_NEXTDLGCTL && lParam) {
    for (const auto& control : items_) {
      if (control->Handle() != reinterpret_cast<HWND>(wParam)) continue;
      requestedFocus_ = control.get();
      if (widget_->isVisible()) Focus(*control, Qt::TabFocusReason);
    }
  }
  return 0;
}

QWidget* DialogWindow::Widget() const { return widget_.get(); }

void DialogWindow::Command(int id, WORD code, HWND control) {
  Deliver(WM_COMMAND, CommandParam(id, code), reinterpret_cast<LPARAM>(control));
}

void DialogWindow::Notify(Control& control, WORD code) { Command(control.Id(), code, control.Handle()); }

void DialogWindow::Cancel() {
  Control* cancel = Item(IDCANCEL);
  if (cancel && !cancel->IsEnabled()) return;
  Command(IDCANCEL, BN_CLICKED, cancel ? cancel->Handle() : nullptr);
}

void DialogWindow::PressDefault() {
  QWidget* focus = widget_->focusWidget();
  for (const auto& control : items_)
    if (control->IsPushButton() && control->Widget() == focus) return Notify(*control, BN_CLICKED);
  for (const auto& control : items_) {
    if (!control->IsDefaultPushButton()) continue;
    if (control->IsEnabled()) Notify(*control, BN_CLICKED);
    return;
  }
  Control* ok = Item(IDOK);
  if (!ok || ok->IsEnabled()) Command(IDOK, BN_CLICKED, ok ? ok->Handle() : nullptr);
}

bool DialogWindow::OnKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier) return false;
  switch (event.key()) {
    case Qt::Key_Escape: Cancel(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: PressDefault(); return true;
    default: return false;
  }
}

std::optional<StaticColors> DialogWindow::ColorsFor(Control& control) {
  if (destroying_) return std::nullopt;
  HDC dc = NewColorDc();
  const LRESULT answer =
      Deliver(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control.Handle()));
  const ColorDc recorded = *ColorDcFromHandle(dc);
  FreeColorDc(dc);
  if (!answer) return std::nullopt;
  StaticColors colors;
  if (recorded.textColor) colors.text = ToQColor(*recorded.textColor);
  colors.background = BrushColor(reinterpret_cast<HBRUSH>(answer));
  return colors;
}

std::vector<Control*> DialogWindow::GroupOf(const Control& control) {
  auto at = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == &control; });
  if (at == items_.end()) return {};
  while (at != items_.begin() && !(*at)->HasStyle(WS_GROUP)) --at;
  std::vector<Control*> group{at->get()};
  for (++at; at != items_.end() && !(*at)->HasStyle(WS_GROUP); ++at) group.push_back(at->get());
  return group;
}

std::vector<QWidget*> OpenDialogWidgets() {
  std::vector<QWidget*> widgets;
  for (DialogWindow* dialog : OpenDialogs()) widgets.push_back(dialog->Widget());
  return widgets;
}

DialogWindow* DialogFromHandle(HWND hwnd) { return dynamic_cast<DialogWindow*>(FromHandle(hwnd)); }

}  // namespace layer

w32::HWND__* platform_testing::ActiveDialog() {
  auto& open = layer::OpenDialogs();
  return open.empty() ? nullptr : open.back()->Handle();
}

QWidget* platform_testing::WidgetOf(w32::HWND__* hwnd) {
  layer::WindowObject* window = layer::FromHandle(hwnd);
  return window ? window->Widget() : nullptr;
}

namespace w32 {

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  if (!proc || !IS_INTRESOURCE(templateName)) return -1;
  const layer::res::Dialog* found =
      layer::res::FindDialog(static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
  if (!found) return -1;
  auto dialog = std::make_unique<layer::DialogWindow>(*found, layer::FromHandle(owner), proc);
  if (!dialog->Build()) return -1;
  return dialog->Run(initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  layer::DialogWindow* window = layer::DialogFromHandle(dialog);
  if (!window) return FALSE;
  window->End(result);
  return TRUE;
}

}  // namespace w32
