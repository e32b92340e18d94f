// Test helper: one run of a compiled dialog template under a recording test proc.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "testing.h"
#include "win32.h"

namespace platform_tests {

constexpr INT_PTR kLeftOpen = 1000;  // whileOpen returned with the dialog still open
constexpr INT_PTR kTimedOut = 1001;  // the guard ended it

struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Records every message; takes IDOK and IDCANCEL (code 0) by ending the dialog with
// that id; runs whileOpen inside the dialog's loop and then ends it with kLeftOpen
// unless keepOpen. A guard ends a dialog left open after three seconds.
struct DialogRun {
  std::function<void(HWND)> whileOpen;
  // Answers before those defaults; nullopt leaves the message to them.
  std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> handler;
  bool keepOpen = false;

  std::vector<Message> seen;
  HWND hwnd = nullptr;
  bool ended = false;

  INT_PTR Run(int templateId, HWND owner = nullptr) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] { End(kTimedOut); });
    guard.start(3000);
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), owner, Proc, reinterpret_cast<LPARAM>(this));
  }
  void End(INT_PTR result) {
    ended = true;
    EndDialog(hwnd, result);
  }
  std::vector<Message> Commands() const {
    std::vector<Message> commands;
    for (const Message& m : seen)
      if (m.msg == WM_COMMAND) commands.push_back(m);
    return commands;
  }
  int Count(UINT msg) const {
    int n = 0;
    for (const Message& m : seen) n += m.msg == msg;
    return n;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    static std::map<HWND, DialogRun*> runs;
    if (msg == WM_INITDIALOG) runs[h] = reinterpret_cast<DialogRun*>(lParam);
    auto it = runs.find(h);
    if (it == runs.end()) return FALSE;
    DialogRun& run = *it->second;
    run.hwnd = h;
    run.seen.push_back({msg, wParam, lParam});
    std::optional<INT_PTR> answer = run.handler ? run.handler(h, msg, wParam, lParam) : std::nullopt;
    if (msg == WM_DESTROY) runs.erase(it);
    if (answer) return *answer;
    switch (msg) {
      case WM_INITDIALOG:
        QTimer::singleShot(0, run.alive_.get(), [&run, h] {
          if (run.whileOpen) run.whileOpen(h);
          if (!run.keepOpen && !run.ended) run.End(kLeftOpen);
        });
        return TRUE;
      case WM_COMMAND:
        if (wParam != IDOK && wParam != IDCANCEL) return FALSE;
        run.End(static_cast<INT_PTR>(wParam));
        return TRUE;
      default:
        return FALSE;
    }
  }

  std::unique_ptr<QObject> alive_ = std::make_unique<QObject>();
};

// The widget of a dialog's control.
inline QWidget* ItemWidget(HWND dialog, int id) { return platform_testing::WidgetOf(GetDlgItem(dialog, id)); }

}  // namespace platform_tests
