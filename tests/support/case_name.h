// Names a parameterised case by its `name` field, so ctest lists a stable, readable name
// instead of an index and the case's raw bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace test_support {

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace test_support
