// WM_POWERBROADCAST: PBT_APMSUSPEND posted to every top-level window when the machine goes to sleep,
// PBT_APMRESUMEAUTOMATIC when it wakes.
//
// logind announces sleep on the system bus with PrepareForSleep(true) and the
// wake-up with PrepareForSleep(false). Only the system bus is asked (never
// autolaunched); with none there, or no logind on it, nothing is posted.
#include <QDBusConnection>
#include <QObject>

#include "user/window_manager.h"

namespace layer {
namespace {

class ResumeWatcher : public QObject {
  Q_OBJECT
 public slots:
  // Windows sends the suspend and waits for it; a post is what a signal that does not wait can give.
  void OnPrepareForSleep(bool sleeping) {
    WPARAM event = sleeping ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC;
    for (HWND hwnd : TopLevelHandles()) w32::PostMessageA(hwnd, WM_POWERBROADCAST, event, 0);
  }
};

}  // namespace

void WatchResume() {
  static ResumeWatcher* watcher = nullptr;
  if (watcher) return;
  watcher = new ResumeWatcher;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
              watcher, SLOT(OnPrepareForSleep(bool)));
}

}  // namespace layer

#include "power_broadcast.moc"
