// MultiByteToWideChar and WideCharToMultiByte over iconv: code pages by number, lengths, failures.
#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "win32.h"

namespace {

// Checks the two conversion calls against a table of code pages and then against failures. Each
// row is decoded, measured again without a buffer, and encoded back, so its bytes and its wide
// text must be exact counterparts. The second test covers refused arguments and replaced
// characters, which do not survive a round trip.
struct PageCase {
  const char* name;
  UINT codePage;
  std::string bytes;
  std::wstring wide;
};

class CodePages : public ::testing::TestWithParam<PageCase> {};

TEST_P(CodePages, DecodeToTheCharactersAndBack) {
  const PageCase& c = GetParam();
  WCHAR wide[64];
  int units = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), wide, 64);
  // The source length is passed explicitly, so no terminator is written and the returned count has
  // to bound the string.
  EXPECT_EQ(std::wstring(wide, static_cast<size_t>(units)), c.wide);
  EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0), units)
      << "the length asked for first";
  char back[64];
  int bytes = WideCharToMultiByte(c.codePage, 0, wide, units, back, sizeof back, nullptr, nullptr);
  EXPECT_EQ(std::string(back, static_cast<size_t>(bytes)), c.bytes);
}

// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the "e" would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, CodePages,
    ::testing::Values(PageCase{"Utf8", CP_UTF8, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xAC", L"Gr\u00FC\u00DFe \U0001F4EC"},
                      PageCase{"AnsiIsUtf8", CP_ACP, "\xE2\x82\xAC", L"\u20AC"},
                      PageCase{"Latin1", 28591, "\xFC\xDF", L"\u00FC\u00DF"},
                      PageCase{"Latin9", 28605, "\xA4", L"\u20AC"},
                      PageCase{"Windows1252", 1252, "\x93\x80\x94", L"\u201C\u20AC\u201D"},
                      PageCase{"Koi8R", 20866, "\xF0\xD2\xC9", L"\u041F\u0440\u0438"},
                      PageCase{"ShiftJis", 932, "\x82\xA0", L"\u3042"},
                      PageCase{"Iso2022JpEndsInAscii", 50220, "\x1B$B$\"\x1B(B", L"\u3042"}),
    test_support::CaseName());

TEST(CodePageConversion, FailsWhereWindowsDoes) {
  WCHAR wide[4];
  EXPECT_EQ(MultiByteToWideChar(99999, 0, "abc", 3, wide, 4), 0) << "an unknown code page";
  // Six characters do not fit into four units, and the result is 0 rather than a shortened text.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 6, wide, 4), 0) << "too small a buffer";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 1, "abc", 3, wide, 4), 0) << "flags";
  // With length -1 the source is read up to its terminator, which is converted too: 2 characters +
  // 1 = 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 4), 3) << "the terminator counts";
  EXPECT_EQ(wide[2], L'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, wide, 4), 2);
  EXPECT_EQ(wide[1], static_cast<WCHAR>(0xFFFD)) << "a byte that does not decode";
  char text[8];
  BOOL used = FALSE;
  // Latin-1 has no euro sign, so a '?' takes its place and the flag is set; the 'x' after it must
  // still come through.
  const WCHAR euro[] = {0x20AC, 'x'};
  EXPECT_EQ(WideCharToMultiByte(28591, 0, euro, 2, text, sizeof text, nullptr, &used), 2);
  EXPECT_EQ(std::string(text, 2), "?x");
  EXPECT_TRUE(used);
}

}  // namespace
