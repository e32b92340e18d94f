// Driving the program's real dialogs from a test: wait for the next one to open inside its own
// nested loop, find its controls by their ids, click and type with QTest.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <string>

#include "app/app_state.h"
#include "testing.h"

namespace ui_tests {

// An open dialog: its handle and Qt widget.
struct Dialog {
  HWND hwnd = nullptr;
  QWidget* widget = nullptr;

  QWidget* Control(int id) const { return platform_testing::WidgetOf(GetDlgItem(hwnd, id)); }
  QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
  QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }
  QComboBox* List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
  QLabel* Label(int id) const { return qobject_cast<QLabel*>(Control(id)); }
  std::string Caption() const { return widget ? widget->windowTitle().toStdString() : ""; }
  bool Open() const { return IsWindow(hwnd) != FALSE; }

  void Click(int id) const {
    QWidget* control = Control(id);
    if (control) QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
  }
  // Replaces the edit's text the way a user does: select all, then type.
  void Type(int id, const std::string& text) const {
    QLineEdit* edit = Edit(id);
    if (!edit) return;
    edit->setFocus();
    edit->selectAll();
    if (text.empty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, QString::fromStdString(text));
  }
  // Types count characters over the edit's text; returns the length it then holds.
  size_t TypedLength(int id, int count, char c = 'x') const {
    Type(id, std::string(static_cast<size_t>(count), c));
    return Text(id).size();
  }
  std::string Text(int id) const {
    char buffer[2048] = "";
    GetDlgItemTextA(hwnd, id, buffer, sizeof buffer);
    return buffer;
  }
  void Key(Qt::Key key) const {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
    QTest::keyClick(target, key);
  }
};

// The innermost dialog open now (hwnd null when none).
inline Dialog ActiveDialog() {
  Dialog d;
  d.hwnd = platform_testing::ActiveDialog();
  d.widget = d.hwnd ? platform_testing::WidgetOf(d.hwnd) : nullptr;
  return d;
}

// Runs steps once a dialog other than `outer` is open, from inside its nested loop. A dialog the
// steps leave open is closed after a grace period (and the test fails), so nothing hangs.
// Returns a flag that tells whether the steps ran.
inline std::shared_ptr<bool> WhenDialogOpens(std::function<void(const Dialog&)> steps, HWND outer = nullptr,
                                             int timeoutMs = 5000) {
  auto ran = std::make_shared<bool>(false);
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  // A wait armed by a test that has ended must not take the next test's dialog.
  const ::testing::TestInfo* armedBy = ::testing::UnitTest::GetInstance()->current_test_info();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [=] {
    *waited += 10;
    Dialog d = ActiveDialog();
    bool ready = d.hwnd && d.hwnd != outer && d.widget && d.widget->isVisible();
    bool stale = ::testing::UnitTest::GetInstance()->current_test_info() != armedBy;
    if (stale) ready = false;
    if (!ready && *waited < timeoutMs && !stale) return;
    poll->stop();
    poll->deleteLater();
    if (!ready) return;
    *ran = true;
    steps(d);
    if (!d.Open()) return;
    QPointer<QWidget> left = d.widget;
    HWND hwnd = d.hwnd;
    QTimer::singleShot(2000, [left, hwnd, armedBy] {
      if (::testing::UnitTest::GetInstance()->current_test_info() != armedBy) return;
      if (!IsWindow(hwnd) || !left) return;
      ADD_FAILURE() << "dialog \"" << left->windowTitle().toStdString() << "\" left open";
      SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
      if (IsWindow(hwnd)) EndDialog(hwnd, IDCANCEL);
    });
  });
  poll->start();
  return ran;
}

// Runs the command on the main window the way the menu does; returns once its handler does.
inline void Command(int id) { SendMessageA(App.MainWindow, WM_COMMAND, static_cast<WPARAM>(id), 0); }

}  // namespace ui_tests
