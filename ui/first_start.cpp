// A first start with no server set: Settings opens by itself, or a box says where the settings go.
#include "ui/first_start.h"

#include "app/app_state.h"
#include "ui/settings_dialog.h"

bool OnFirstStart() {
  // Without a screen no one could see the dialog, or close it.
  if (GetSystemMetrics(SM_CMONITORS) > 0) {
    OnSettingsCommand();
  } else {
    MessageBoxA(nullptr,
                "Tindrell - no mail server set; without a desktop, write the settings into the store "
                "${XDG_CONFIG_HOME:-~/.config}/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell and start it again",
                "Tindrell", MB_OK);
  }
  return true;
}
