// Dialog controls: the child windows a dialog template creates, each a window object
// over one Qt widget, and what they need from the dialog that holds them.
#pragma once
#include <QColor>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "internal.h"
#include "user/resource_tables.h"

class QWidget;

namespace layer {

class Control;

// The colours a dialog proc answers to WM_CTLCOLORSTATIC; unset parts stay the defaults.
struct StaticColors {
  std::optional<QColor> text;
  std::optional<QColor> background;
  bool operator==(const StaticColors&) const = default;
};

// What a control asks of its dialog.
class ControlHost {
 public:
  // WM_COMMAND with the control's id and the code to the dialog proc.
  virtual void Notify(Control& control, WORD code) = 0;
  // WM_CTLCOLORSTATIC exchange; nullopt when the proc leaves the defaults.
  virtual std::optional<StaticColors> ColorsFor(Control& control) = 0;
  // The controls from the WS_GROUP control that starts this one's group up to the next group, in template order.
  virtual std::vector<Control*> GroupOf(const Control& control) = 0;

 protected:
  ~ControlHost() = default;
};

class Control : public WindowObject {
 public:
  Control(ControlHost& host, const res::DialogControl& item, QWidget* widget);

  // WM_SETTEXT, WM_GETTEXT and WM_SETFONT for every class, then the class's own messages.
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Returns TRUE when the control was disabled before, as EnableWindow does.
  BOOL Enable(BOOL enable) override;
  BOOL IsEnabled() const override;
  // Owned by the dialog's widget, which deletes it.
  QWidget* Widget() const override { return widget_; }

  int Id() const { return item_.id; }
  bool HasStyle(DWORD style) const { return (item_.style & style) == style; }
  DWORD Kind(DWORD mask) const { return item_.style & mask; }
  virtual bool IsPushButton() const { return false; }
  virtual bool IsDefaultPushButton() const { return false; }
  virtual bool IsAutoRadioButton() const { return false; }
  // Where the control goes for its template place (a drop-down list's closed height comes from its font).
  virtual QRect Fit(const QRect& place) const { return place; }
  // Puts the control at its template place (pixels), fitted to its font; WM_SETFONT fits it again.
  void Place(const QRect& place);

 protected:
  virtual QString Text() const = 0;
  virtual void SetText(const QString& text) = 0;
  // The class's own messages; nullopt for those it does not take (they return 0).
  virtual std::optional<LRESULT> OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Notify(WORD code) { host_.Notify(*this, code); }
  ControlHost& Host() { return host_; }

 private:
  ControlHost& host_;
  const res::DialogControl& item_;
  QWidget* widget_;
  QRect place_;
};

// Builds one template item at its place (pixels) as a child of parent, with its styles,
// focus policy and visibility; nullptr for a class the layer does not know.
std::unique_ptr<Control> CreateControl(ControlHost& host, const res::DialogControl& item, QWidget* parent,
                                       const QRect& place);

// One per control class (controls_*.cpp), used by CreateControl.
std::unique_ptr<Control> CreateEdit(ControlHost& host, const res::DialogControl& item, QWidget* parent);
std::unique_ptr<Control> CreateButton(ControlHost& host, const res::DialogControl& item, QWidget* parent);
std::unique_ptr<Control> CreateStatic(ControlHost& host, const res::DialogControl& item, QWidget* parent);
std::unique_ptr<Control> CreateComboBox(ControlHost& host, const res::DialogControl& item, QWidget* parent);

}  // namespace layer
