// COMBOBOX controls: drop-down lists on a non-editable QComboBox.
//
// Subset: CBS_DROPDOWNLIST, unsorted. CB_ADDSTRING appends and returns the new
// index; CB_SETCURSEL selects an index, and -1 or an index past the end selects
// nothing and returns CB_ERR, as Win32 does; CB_GETCURSEL gives the index or CB_ERR; CB_RESETCONTENT
// empties the list.
// WM_GETTEXT gives the selected item's text; WM_SETTEXT changes nothing.
// CBN_SELCHANGE is sent when the user picks an item, not for CB_SETCURSEL. The closed list is as high as its font needs; the
// template's height, which includes the dropped list, only bounds it.
#include <QComboBox>
#include <algorithm>

#include "user/controls.h"

namespace layer {
namespace {

class ComboBox : public Control {
 public:
  ComboBox(ControlHost& host, const res::DialogControl& item, QComboBox* combo)
      : Control(host, item, combo), combo_(combo) {
    combo_->setEditable(false);
    QObject::connect(combo_, &QComboBox::activated, combo_, [this] { Notify(CBN_SELCHANGE); });
  }

  QRect Fit(const QRect& place) const override {
    return QRect(place.topLeft(), QSize(place.width(), std::min(place.height(), combo_->sizeHint().height())));
  }

 protected:
  QString Text() const override { return combo_->currentText(); }
  void SetText(const QString&) override {}
  std::optional<LRESULT> OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case CB_ADDSTRING: {
        // Qt selects the first item added to an empty list; Win32 keeps the selection.
        const int selected = combo_->currentIndex();
        combo_->addItem(FromAnsi(reinterpret_cast<const char*>(lParam)));
        combo_->setCurrentIndex(selected);
        return combo_->count() - 1;
      }
      case CB_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        const bool valid = index >= 0 && index < combo_->count();
        combo_->setCurrentIndex(valid ? index : -1);
        return valid ? index : CB_ERR;
      }
      case CB_GETCURSEL: return combo_->currentIndex() < 0 ? CB_ERR : combo_->currentIndex();
      case CB_RESETCONTENT: combo_->clear(); return 0;
      default: return std::nullopt;
    }
  }

 private:
  QComboBox* combo_;
};

}  // namespace

std::unique_ptr<Control> CreateComboBox(ControlHost& host, const res::DialogControl& item, QWidget* parent) {
  return std::make_unique<ComboBox>(host, item, new QComboBox(parent));
}

}  // namespace layer
