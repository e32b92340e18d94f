// GetSystemMetrics: SM_CMONITORS only, the screens Qt shows windows on; none on the offscreen
// platform (the console mode), where no one could see a dialog or close it.
#include <QGuiApplication>
#include <QScreen>

#include "internal.h"

namespace w32 {

int GetSystemMetrics(int index) {
  if (index != SM_CMONITORS) return 0;
  if (!layer::NotificationAreaCanAppear()) return 0;
  return static_cast<int>(QGuiApplication::screens().size());
}

}  // namespace w32
