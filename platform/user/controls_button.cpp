// BUTTON controls: push buttons, automatic check boxes and radio buttons, group boxes.
//
// Subset: BS_PUSHBUTTON and BS_DEFPUSHBUTTON (the dialog turns Enter into the
// default button), BS_AUTOCHECKBOX (toggles itself), BS_AUTORADIOBUTTON (checks
// itself and clears the other automatic radio buttons of its group: from a WS_GROUP
// control to the next; the arrow keys move the focus and the check among them, as
// Win32 does), BS_GROUPBOX (a frame with a title, transparent to the mouse like
// Win32's). Other button styles are built as push buttons. A click reports
// BN_CLICKED; BM_GETCHECK and BM_SETCHECK read and set the check without a
// notification.
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "user/controls.h"

namespace layer {
namespace {

constexpr DWORD kTypeMask = 0x0F;

// A radio button that a click always checks and whose arrow keys the control handles.
class RadioWidget : public QRadioButton {
 public:
  explicit RadioWidget(QWidget* parent) : QRadioButton(parent) { setAutoExclusive(false); }
  std::function<void(int step)> onArrow;

 protected:
  void nextCheckState() override { setChecked(true); }
  void keyPressEvent(QKeyEvent* event) override {
    int step = 0;
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Left: step = -1; break;
      case Qt::Key_Down:
      case Qt::Key_Right: step = 1; break;
      default: QRadioButton::keyPressEvent(event); return;
    }
    if (onArrow) onArrow(step);
  }
};

class Button : public Control {
 public:
  Button(ControlHost& host, const res::DialogControl& item, QAbstractButton* button)
      : Control(host, item, button), button_(button) {
    button_->setText(FromAnsi(item.text));
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { OnClicked(); });
    if (auto* push = qobject_cast<QPushButton*>(button_)) {
      // Enter is the dialog's business, not Qt's auto-default buttons'.
      push->setAutoDefault(false);
      push->setDefault(Kind(kTypeMask) == BS_DEFPUSHBUTTON);
    }
    if (auto* radio = dynamic_cast<RadioWidget*>(button_)) radio->onArrow = [this](int step) { MoveInGroup(step); };
  }

  bool IsPushButton() const override { return qobject_cast<QPushButton*>(button_) != nullptr; }
  bool IsDefaultPushButton() const override { return IsPushButton() && Kind(kTypeMask) == BS_DEFPUSHBUTTON; }
  bool IsAutoRadioButton() const override { return Kind(kTypeMask) == BS_AUTORADIOBUTTON; }
  void SetChecked(bool checked) { button_->setChecked(checked); }

 protected:
  QString Text() const override { return button_->text(); }
  void SetText(const QString& text) override { button_->setText(text); }
  std::optional<LRESULT> OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
    if (msg == BM_GETCHECK) return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (msg != BM_SETCHECK) return std::nullopt;
    if (button_->isCheckable()) button_->setChecked(wParam == BST_CHECKED);
    return 0;
  }

 private:
  std::vector<Button*> RadioGroup() {
    std::vector<Button*> radios;
    for (Control* control : Host().GroupOf(*this))
      if (control->IsAutoRadioButton()) radios.push_back(static_cast<Button*>(control));
    return radios;
  }

  void OnClicked() {
    if (IsAutoRadioButton())
      for (Button* other : RadioGroup())
        if (other != this) other->SetChecked(false);
    Notify(BN_CLICKED);
  }

  // The next enabled radio button of the group, wrapping round, gets the focus and the check.
  void MoveInGroup(int step) {
    std::vector<Button*> radios = RadioGroup();
    const int count = static_cast<int>(radios.size());
    int at = 0;
    while (at < count && radios[at] != this) ++at;
    for (int i = 1; i < count; ++i) {
      Button* next = radios[((at + step * i) % count + count) % count];
      if (!next->button_->isEnabled() || !next->button_->isVisibleTo(next->button_->parentWidget())) continue;
      next->button_->setFocus(Qt::TabFocusReason);
      next->button_->click();
      return;
    }
  }

  QAbstractButton* button_;
};

// A group box only frames and names its group; clicks fall through to the dialog.
class GroupBox : public Control {
 public:
  GroupBox(ControlHost& host, const res::DialogControl& item, QGroupBox* box) : Control(host, item, box), box_(box) {
    box_->setTitle(FromAnsi(item.text));
    // Win32 draws the title on the frame's top line, half a text line below the box's top.
    box_->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
                                       "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
    box_->setFocusPolicy(Qt::NoFocus);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    box_->lower();
  }

 protected:
  QString Text() const override { return box_->title(); }
  void SetText(const QString& text) override { box_->setTitle(text); }

 private:
  QGroupBox* box_;
};

}  // namespace

std::unique_ptr<Control> CreateButton(ControlHost& host, const res::DialogControl& item, QWidget* parent) {
  switch (item.style & kTypeMask) {
    case BS_GROUPBOX: return std::make_unique<GroupBox>(host, item, new QGroupBox(parent));
    case BS_AUTOCHECKBOX: return std::make_unique<Button>(host, item, new QCheckBox(parent));
    case BS_AUTORADIOBUTTON: return std::make_unique<Button>(host, item, new RadioWidget(parent));
    default: return std::make_unique<Button>(host, item, new QPushButton(parent));
  }
}

}  // namespace layer
