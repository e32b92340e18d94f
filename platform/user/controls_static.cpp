// STATIC controls: labels and frames on QLabel.
//
// Subset: SS_LEFT text (left-aligned, wrapped at words, line ends kept), SS_NOTIFY
// (a click, press and release on the label, reports STN_CLICKED; without it a
// static is transparent to the mouse, as in Win32), SS_SUNKEN and WS_EX_STATICEDGE
// (a sunken edge), SS_BLACKFRAME (a black frame; with a static edge the sunken edge
// wins, which on a one-unit-high frame is the etched separator line). '&' is shown
// as it is. Before each paint the dialog proc is asked for the colours
// (WM_CTLCOLORSTATIC): the text colour set on the DC and the returned brush's colour
// as background; TRANSPARENT and OPAQUE both fill with the brush, as the static
// erases its background with it.
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <QMouseEvent>
#include <QPalette>
#include <functional>

#include "user/controls.h"

namespace layer {
namespace {

constexpr DWORD kTypeMask = 0x1F;

class StaticWidget : public QLabel {
 public:
  explicit StaticWidget(QWidget* parent) : QLabel(parent) {}
  std::function<void()> beforePaint;
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (beforePaint) beforePaint();
    QLabel::paintEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
  }
};

class Static : public Control {
 public:
  Static(ControlHost& host, const res::DialogControl& item, StaticWidget* label)
      : Control(host, item, label), label_(label) {
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setText(FromAnsi(item.text));
    if (HasStyle(SS_SUNKEN) || (item.exStyle & WS_EX_STATICEDGE)) {
      label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label_->setLineWidth(1);
    } else if (Kind(kTypeMask) == SS_BLACKFRAME) {
      label_->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette palette = label_->palette();
      palette.setColor(QPalette::WindowText, Qt::black);
      label_->setPalette(palette);
    }
    if (HasStyle(SS_NOTIFY))
      label_->onClick = [this] { Notify(STN_CLICKED); };
    else
      label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    defaults_ = label_->palette();
    label_->beforePaint = [this] { ApplyColors(Host().ColorsFor(*this)); };
  }

 public:
  // A one-line label keeps its whole text: the substituted face runs wider than the
  // template's, and Win32 would wrap the rest onto a line that is not there.
  QRect Fit(const QRect& place) const override {
    const QFontMetrics metrics = label_->fontMetrics();
    if (Kind(kTypeMask) != SS_LEFT || label_->frameShape() != QFrame::NoFrame || label_->text().contains(u'\n') ||
        place.height() >= 2 * metrics.height())
      return place;
    return QRect(place.topLeft(), QSize(std::max(place.width(), metrics.horizontalAdvance(label_->text()) + 1),
                                        place.height()));
  }

 protected:
  QString Text() const override { return label_->text(); }
  void SetText(const QString& text) override { label_->setText(text); }

 private:
  // Changes the palette only when the answer changes, so a repaint does not ask for another.
  void ApplyColors(const std::optional<StaticColors>& colors) {
    if (colors == applied_) return;
    applied_ = colors;
    QPalette palette = defaults_;
    if (colors && colors->text) palette.setColor(QPalette::WindowText, *colors->text);
    if (colors && colors->background) palette.setColor(QPalette::Window, *colors->background);
    label_->setPalette(palette);
    label_->setAutoFillBackground(colors && colors->background);
  }

  StaticWidget* label_;
  QPalette defaults_;
  std::optional<StaticColors> applied_;
};

}  // namespace

std::unique_ptr<Control> CreateStatic(ControlHost& host, const res::DialogControl& item, QWidget* parent) {
  return std::make_unique<Static>(host, item, new StaticWidget(parent));
}

}  // namespace layer
