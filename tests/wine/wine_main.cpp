// Entry of the Windows build's tests: a private desktop with a tray host and one Wine prefix,
// booted once for all of them and ended with every Wine process at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "support/desktop.h"
#include "support/wine.h"

Desktop* TheDesktop = nullptr;
WinePrefix* ThePrefix = nullptr;

// Wine's Settings dialog is 354 pixels high without its caption.
constexpr int kScreenHeight = 480;
// ctest counts this exit status as a skip.
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!WinePrefix::Installed()) {
    printf(
        "Wine is not installed (Debian's wine64; bash tools/setup.sh installs it): the Windows build's tests are "
        "skipped\n");
    return kSkipped;
  }
  if (!std::filesystem::exists(TINDRELL_WINDOWS_EXE)) {
    fprintf(stderr, "%s is missing: build it with bash tools/build-windows.sh build\n", TINDRELL_WINDOWS_EXE);
    return 1;
  }
  auto desktop = std::make_unique<Desktop>(Desktop::kXEmbedTray, kScreenHeight);
  if (!desktop->Ready()) {
    fprintf(stderr, "no private desktop: Xvfb, dbus-daemon or trayer did not start\n");
    return 1;
  }
  auto prefix = std::make_unique<WinePrefix>(*desktop);
  if (!prefix->Ready()) {
    fprintf(stderr, "no Wine prefix: %s\n", prefix->Why().c_str());
    return 1;
  }
  TheDesktop = desktop.get();
  ThePrefix = prefix.get();
  int result = RUN_ALL_TESTS();
  // Wine's processes draw on the desktop: they go first.
  prefix.reset();
  desktop.reset();
  return result;
}
