// A modal dialog built from a compiled template: its window object, controls and
// nested loop, shared by the dialog calls.
#pragma once
#include <Qt>
#include <memory>
#include <vector>

#include "user/controls.h"
#include "internal.h"
#include "user/resource_tables.h"

class QEventLoop;
class QKeyEvent;

namespace layer {

class DialogWidget;

class DialogWindow : public WindowObject, public ControlHost {
 public:
  DialogWindow(const res::Dialog& dialog, WindowObject* owner, DLGPROC proc);
  ~DialogWindow() override;

  // Creates the controls; false when the template names a class the layer does not know.
  bool Build();
  // WM_INITDIALOG, the nested loop until End, then WM_DESTROY; returns End's result.
  INT_PTR Run(LPARAM param);
  void End(INT_PTR result);
  Control* Item(int id) const;
  const std::vector<std::unique_ptr<Control>>& Items() const { return items_; }

  // The dialog proc first; what it does not take gets the dialog manager's defaults.
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam) override;
  QWidget* Widget() const override;

  void Notify(Control& control, WORD code) override;
  std::optional<StaticColors> ColorsFor(Control& control) override;
  std::vector<Control*> GroupOf(const Control& control) override;

 private:
  void Command(int id, WORD code, HWND control);
  bool OnKey(const QKeyEvent& event);
  void Cancel();
  void PressDefault();
  Control* FirstTabStop() const;
  bool MoveFocus(bool forward);
  void Focus(Control& control, Qt::FocusReason reason);
  void Place();

  const res::Dialog& template_;
  WindowObject* owner_;
  DLGPROC proc_;
  std::unique_ptr<DialogWidget> widget_;
  std::vector<std::unique_ptr<Control>> items_;
  QEventLoop* loop_ = nullptr;
  Control* requestedFocus_ = nullptr;  // WM_NEXTDLGCTL's control, focused once the dialog shows
  bool ended_ = false;
  bool destroying_ = false;
  INT_PTR result_ = 0;
};

// nullptr for handles that name no open dialog.
DialogWindow* DialogFromHandle(HWND hwnd);

}  // namespace layer
