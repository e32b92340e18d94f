// Entry of the desktop tests: a private X desktop with a tray host comes up before the
// application object, so the layer finds a real notification area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/desktop.h"
#include "testing.h"

Desktop* TheDesktop = nullptr;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery during the build) needs neither desktop nor application.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  auto desktop = std::make_unique<Desktop>(Desktop::kXEmbedTray);
  if (!desktop->Ready()) {
    fprintf(stderr, "no private desktop: Xvfb, dbus-daemon or trayer did not start\n");
    return 1;
  }
  TheDesktop = desktop.get();
  setenv("DISPLAY", desktop->Display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", desktop->BusAddress().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  platform_testing::Init(argc, argv);
  int result = RUN_ALL_TESTS();
  // The X connection goes before the server does.
  platform_testing::Shutdown();
  return result;
}
