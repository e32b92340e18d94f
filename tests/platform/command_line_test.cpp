// SplitCommandLine: separators, quotes and backslashes, nothing expanded.
#include "process/command_line.h"

#include <gtest/gtest.h>

namespace platform_tests {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> args;
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) { EXPECT_EQ(layer::SplitCommandLine(GetParam().text), GetParam().args); }

INSTANTIATE_TEST_SUITE_P(Texts, SplitCommandLineTest,
                         testing::Values(SplitCase{nullptr, {}}, SplitCase{"", {}}, SplitCase{" \t ", {}},
                                         SplitCase{"one two", {"one", "two"}},
                                         SplitCase{"  one \t two  ", {"one", "two"}},
                                         SplitCase{"\"two words\" three", {"two words", "three"}},
                                         SplitCase{"a\"b c\"d", {"ab cd"}}, SplitCase{"\"\" x", {"", "x"}},
                                         SplitCase{"say\\\"hi\\\"", {"say\"hi\""}},
                                         SplitCase{"\"in \\\"quotes\\\"\"", {"in \"quotes\""}},
                                         SplitCase{"C:\\dir\\file back\\\\slash", {"C:\\dir\\file", "back\\\\slash"}},
                                         SplitCase{"\"unterminated quote", {"unterminated quote"}},
                                         SplitCase{"$HOME * ~ `x` 'y z'", {"$HOME", "*", "~", "`x`", "'y", "z'"}}));

}  // namespace
}  // namespace platform_tests
