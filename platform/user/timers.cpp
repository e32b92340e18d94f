// SetTimer/KillTimer: precise Qt timers whose ticks only post WM_TIMER.
//
// A tick never runs the program directly: a QTimer whose own slot sits in a
// message box is not fired again until it returns, while a posted message is
// dispatched by the box's loop. At most one tick per timer waits in the queue.
#include <QTimer>
#include <map>
#include <utility>

#include "user/window_manager.h"

namespace layer {
namespace {

struct Timer {
  QTimer* qtimer = nullptr;
  bool tickPending = false;
};

using TimerKey = std::pair<HWND, UINT_PTR>;

std::map<TimerKey, Timer>& Timers() {
  static std::map<TimerKey, Timer> timers;
  return timers;
}

UINT_PTR nextThreadTimerId = 0x7FF0;

void StopTimer(std::map<TimerKey, Timer>::iterator it) {
  DropPostedTicks(it->first.first, it->first.second);
  it->second.qtimer->stop();
  it->second.qtimer->deleteLater();
  Timers().erase(it);
}

}  // namespace

bool TimerTickDelivered(HWND hwnd, UINT_PTR id) {
  auto it = Timers().find({hwnd, id});
  if (it == Timers().end()) return false;
  it->second.tickPending = false;
  return true;
}

void KillTimersOf(HWND hwnd) {
  for (auto it = Timers().begin(); it != Timers().end();) {
    auto next = std::next(it);
    if (it->first.first == hwnd) StopTimer(it);
    it = next;
  }
}

void ResetTimers() {
  while (!Timers().empty()) StopTimer(Timers().begin());
}

}  // namespace layer

namespace w32 {

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC) {
  if (hwnd && !layer::FromHandle(hwnd)) return 0;
  if (!hwnd) id = ++layer::nextThreadTimerId;
  // Win32 clamps the period to [10 ms, 0x7FFFFFFF ms].
  int period = elapseMs < 10 ? 10 : elapseMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(elapseMs);
  layer::TimerKey key{hwnd, id};
  auto& timers = layer::Timers();
  auto it = timers.find(key);
  if (it == timers.end()) {
    auto* qtimer = new QTimer(layer::WakeTarget());
    qtimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(qtimer, &QTimer::timeout, [key]() {
      auto found = layer::Timers().find(key);
      if (found == layer::Timers().end() || found->second.tickPending) return;
      found->second.tickPending = true;
      PostMessageA(key.first, WM_TIMER, key.second, 0);
    });
    it = timers.emplace(key, layer::Timer{qtimer, false}).first;
  }
  it->second.qtimer->start(period);
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = layer::Timers().find({hwnd, id});
  if (it == layer::Timers().end()) return FALSE;
  layer::StopTimer(it);
  return TRUE;
}

}  // namespace w32
