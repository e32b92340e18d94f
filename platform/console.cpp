// The console stand-ins for a missing notification area: one flushed line per event.
#include <QSystemTrayIcon>
#include <cstdio>

#include "internal.h"

namespace layer {

bool HasNotificationArea() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void ConsoleLine(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

}  // namespace layer
