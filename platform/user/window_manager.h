// The layer's view of top-level windows, the wake event and timers, shared by its files.
#pragma once
#include <vector>

#include "internal.h"

class QObject;

namespace layer {

class TopLevelWindow : public WindowObject {
 public:
  explicit TopLevelWindow(WNDPROC proc);
  ~TopLevelWindow() override;
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL Show(int cmdShow) override;
  BOOL Destroy() override;

 private:
  WNDPROC proc_;
  bool visible_ = false;
  bool destroying_ = false;
};

std::vector<HWND> TopLevelHandles();
// PostMessageA to HWND_BROADCAST (registered_messages.cpp).
BOOL Broadcast(UINT msg, WPARAM wParam, LPARAM lParam);
QObject* WakeTarget();
void Wake();

// Timers post WM_TIMER; these keep ticks from piling up and drop ticks of killed timers.
bool TimerTickDelivered(HWND hwnd, UINT_PTR id);
void KillTimersOf(HWND hwnd);
// As KillTimer removes a killed timer's tick that is still queued.
void DropPostedTicks(HWND hwnd, UINT_PTR id);

// Starts posting WM_POWERBROADCAST on wake-up (once per process).
void WatchResume();

void ResetWindowManager();
void ResetTimers();

}  // namespace layer
