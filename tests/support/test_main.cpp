// Test entry: the layer's application object first, then GoogleTest.
#include <gtest/gtest.h>

#include "testing.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  platform_testing::Init(argc, argv);
  return RUN_ALL_TESTS();
}
