// WM_POWERBROADCAST: PBT_APMRESUMEAUTOMATIC posted to every top-level window when the machine wakes.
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
  void OnPrepareForSleep(bool sleeping) {
    if (sleeping) return;
    for (HWND hwnd : TopLevelHandles()) w32::PostMessageA(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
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
