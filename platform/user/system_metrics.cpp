// GetSystemMetrics: the small icon's size and the number of screens, the metrics the program asks for.
// A tray here picks among the sizes an icon holds by the room it gives (shell/xembed_icon.cpp), so the
// program is told the size of an unscaled desktop and the choice stays with the tray. There are no
// screens on the offscreen platform (the console mode), where no one could see a dialog or close it.
#include <QGuiApplication>
#include <QScreen>

#include "internal.h"

namespace w32 {

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CMONITORS:
      return layer::NotificationAreaCanAppear() ? static_cast<int>(QGuiApplication::screens().size()) : 0;
    default:
      return 0;
  }
}

}  // namespace w32
