// EDIT controls: single-line QLineEdits.
//
// Subset: ES_PASSWORD (masked with '*', as a Win32 edit without visual styles), ES_NUMBER
// (typed characters must be digits), ES_READONLY (shown on the window colour, as Win32 greys
// it), ES_AUTOHSCROLL (every edit scrolls: a line edit always does). EM_LIMITTEXT counts bytes
// of the UTF-8 text, as a Win32 ANSI edit counts bytes of its ANSI text; input that would pass
// the limit is refused whole, so no character is ever cut. wParam 0 lifts the limit.
// As in Win32, WM_SETTEXT ignores the limit and the digits rule. EN_CHANGE is sent
// after every change of the text: typing, pasting, and WM_SETTEXT.
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QValidator>

#include "user/controls.h"

namespace layer {
namespace {

constexpr int kNoLimit = 0x7FFFFFFE;

int NonDigits(const QString& text) {
  int count = 0;
  for (QChar c : text) count += (c < u'0' || c > u'9') ? 1 : 0;
  return count;
}

// The platform style's mask character (a bullet) replaced by the one Win32 draws.
class PasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Judges user input against the text the edit holds now, so that a text put in by
// WM_SETTEXT beyond the rules can still be shortened.
class EditRules : public QValidator {
 public:
  EditRules(bool digitsOnly, QObject* parent) : QValidator(parent), digitsOnly_(digitsOnly) {}
  void SetLimit(int bytes) { limit_ = bytes; }
  void Remember(const QString& text) {
    bytes_ = static_cast<int>(text.toUtf8().size());
    nonDigits_ = NonDigits(text);
  }

  State validate(QString& input, int&) const override {
    if (digitsOnly_ && NonDigits(input) > nonDigits_) return Invalid;
    int bytes = static_cast<int>(input.toUtf8().size());
    if (bytes > limit_ && bytes > bytes_) return Invalid;
    return Acceptable;
  }

 private:
  bool digitsOnly_;
  int limit_ = kNoLimit;
  int bytes_ = 0;
  int nonDigits_ = 0;
};

class Edit : public Control {
 public:
  Edit(ControlHost& host, const res::DialogControl& item, QLineEdit* edit)
      : Control(host, item, edit), edit_(edit), rules_(new EditRules(HasStyle(ES_NUMBER), edit)) {
    edit_->setFrame(true);
    edit_->setValidator(rules_);
    if (HasStyle(ES_PASSWORD)) {
      auto* style = new PasswordStyle;
      style->setParent(edit_);
      edit_->setStyle(style);
      edit_->setEchoMode(QLineEdit::Password);
    }
    if (HasStyle(ES_READONLY)) {
      edit_->setReadOnly(true);
      QPalette palette = edit_->palette();
      palette.setColor(QPalette::Base, palette.color(QPalette::Window));
      edit_->setPalette(palette);
    }
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString& text) { rules_->Remember(text); });
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this] { Notify(EN_CHANGE); });
  }

 protected:
  QString Text() const override { return edit_->text(); }
  void SetText(const QString& text) override {
    rules_->Remember(text);  // setText validates too: the new text is the one to judge by
    edit_->setText(text);
    Notify(EN_CHANGE);
  }
  std::optional<LRESULT> OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
    if (msg != EM_LIMITTEXT) return std::nullopt;
    rules_->SetLimit(wParam == 0 || wParam > static_cast<WPARAM>(kNoLimit) ? kNoLimit : static_cast<int>(wParam));
    return 0;
  }

 private:
  QLineEdit* edit_;
  EditRules* rules_;
};

}  // namespace

std::unique_ptr<Control> CreateEdit(ControlHost& host, const res::DialogControl& item, QWidget* parent) {
  return std::make_unique<Edit>(host, item, new QLineEdit(parent));
}

}  // namespace layer
