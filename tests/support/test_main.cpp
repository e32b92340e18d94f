// Test entry: the layer's application object first, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery during the build) needs no application object.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Balloons of tests in this process never reach the desktop's notification server.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tindrell-tests-no-bus", 1);
  // The one-copy lock and message socket of the program run in this process then live in each
  // test's store folder, never in the user's session where a real copy may run.
  unsetenv("XDG_RUNTIME_DIR");
  platform_testing::Init(argc, argv);
  return RUN_ALL_TESTS();
}
