// GetSystemMetrics: the small icon's size, the one metric the program asks for.
// A tray here picks among the sizes an icon holds by the room it gives (shell/xembed_icon.cpp), so the
// program is told the size of an unscaled desktop and the choice stays with the tray.
#include "internal.h"

namespace w32 {

int GetSystemMetrics(int index) { return index == SM_CXSMICON || index == SM_CYSMICON ? 16 : 0; }

}  // namespace w32
