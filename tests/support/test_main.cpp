// Test entry: the layer's application object first, then GoogleTest.
#include <gtest/gtest.h>

#include "testing.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery during the build) needs no application object.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  platform_testing::Init(argc, argv);
  return RUN_ALL_TESTS();
}
