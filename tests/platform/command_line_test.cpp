// SplitCommandLine: separators, quotes and backslashes, nothing expanded.
#include "process/command_line.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace platform_tests {
namespace {

// Feeds one text per case to SplitCommandLine and compares the whole word list, so a lost, extra
// or wrongly joined word fails the case.
struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> args;
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) { EXPECT_EQ(layer::SplitCommandLine(GetParam().text), GetParam().args); }

// The texts are C++ literals, so one level of backslashes is the compiler's: EscapedQuotes passes
// say\"hi\" and gets the single word say"hi". A backslash is dropped just before a quote, and
// back\\slash keeps both of its own. Quotes may open inside a word, so a"b c"d becomes ab cd, and
// an empty pair still yields an empty word.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitCommandLineTest,
    testing::Values(SplitCase{"NoText", nullptr, {}}, SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t ", {}},
                    SplitCase{"TwoWords", "one two", {"one", "two"}},
                    SplitCase{"BlanksAndTabsAround", "  one \t two  ", {"one", "two"}},
                    SplitCase{"QuotesGroup", "\"two words\" three", {"two words", "three"}},
                    SplitCase{"QuotesInsideAWord", "a\"b c\"d", {"ab cd"}},
                    SplitCase{"EmptyQuotes", "\"\" x", {"", "x"}},
                    SplitCase{"EscapedQuotes", "say\\\"hi\\\"", {"say\"hi\""}},
                    SplitCase{"EscapedQuotesInQuotes", "\"in \\\"quotes\\\"\"", {"in \"quotes\""}},
                    SplitCase{"BackslashesStay", "C:\\dir\\file back\\\\slash", {"C:\\dir\\file", "back\\\\slash"}},
                    SplitCase{"UnterminatedQuote", "\"unterminated quote", {"unterminated quote"}},
                    SplitCase{"NothingExpanded", "$HOME * ~ `x` 'y z'", {"$HOME", "*", "~", "`x`", "'y", "z'"}}),
    test_support::CaseName());

}  // namespace
}  // namespace platform_tests
