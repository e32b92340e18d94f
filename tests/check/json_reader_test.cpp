// The token replies' JSON reader: what it takes, what it refuses, and what its look-ups give.
#include <gtest/gtest.h>

#include <string>

#include "check/json_reader.h"
#include "support/case_name.h"

namespace {

struct ShapeCase {
  const char* name;
  // Kept as std::string, not const char*, because the size goes to the reader beside the pointer,
  // so a row's text may hold a NUL byte.
  std::string text;
  bool taken;
};

// Each table has its own fixture class because a value-parameterised fixture is tied to one row
// type.
class JsonShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(JsonShapes, TakesOnlyOneWellFormedObject) {
  const ShapeCase& c = GetParam();
  JsonObject object;
  // The return value is the whole verdict here. What the object holds afterwards is left to the
  // two look-up tables below.
  EXPECT_EQ(ReadJsonObject(c.text.data(), c.text.size(), &object), c.taken);
}

// The outer object counts as level one, so the brackets make up the remaining depth - 1 levels:
// Nested(3) gives {"a":[[]]}. The depth must be at least 1, since 0 would ask std::string for a
// negative count turned into a huge one.
std::string Nested(int depth) { return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; }
// Gives each member its own key, so the number of members alone decides the result; a repeated key
// would be refused for another reason. ManyMembers(2) gives {"k0":1,"k1":1}, with the comma put
// before each member but the first.
std::string ManyMembers(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  return text + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonShapes,
    ::testing::Values(
        ShapeCase{"EmptyObject", "{}", true},
        ShapeCase{"TokenReply",
                  "{\"access_token\":\"a.b.c\",\"token_type\":\"Bearer\",\"expires_in\":3599,\"scope\":\"x y\","
                  "\"refresh_token\":\"r\",\"id_token\":null,\"ok\":true,\"no\":false}",
                  true},
        ShapeCase{"SpaceAround", " \r\n\t{ \"a\" : 1 , \"b\" : [ 1 , 2 ] }\n", true},
        ShapeCase{"NestedValues", "{\"a\":{\"b\":[{},[],{\"c\":\"d\"}]},\"e\":-0.5e+3}", true},
        ShapeCase{"NumbersOfEveryForm", "{\"a\":[0,-0,12,1.5,1e9,1E-2,-3.25e+1]}", true},
        ShapeCase{"DepthAtTheBound", Nested(JSON_MAX_DEPTH), true},
        ShapeCase{"DepthBeyondTheBound", Nested(JSON_MAX_DEPTH + 1), false},
        ShapeCase{"VeryDeepRefusedWithoutRecursion", "{\"a\":" + std::string(1000000, '['), false},
        ShapeCase{"MembersAtTheBound", ManyMembers(JSON_MAX_MEMBERS), true},
        ShapeCase{"MembersBeyondTheBound", ManyMembers(JSON_MAX_MEMBERS + 1), false},
        ShapeCase{"Empty", "", false},
        ShapeCase{"OnlySpace", "  ", false},
        ShapeCase{"ArrayAtTheTop", "[1]", false},
        ShapeCase{"StringAtTheTop", "\"a\"", false},
        ShapeCase{"GarbageAfter", "{} x", false},
        ShapeCase{"SecondObjectAfter", "{}{}", false},
        ShapeCase{"NulAfter", std::string("{}\0", 3), false},
        ShapeCase{"Unclosed", "{\"a\":1", false},
        ShapeCase{"UnclosedArray", "{\"a\":[1,2}", false},
        ShapeCase{"MismatchedBrackets", "{\"a\":[1}]", false},
        ShapeCase{"TrailingComma", "{\"a\":1,}", false},
        ShapeCase{"TrailingCommaInArray", "{\"a\":[1,]}", false},
        ShapeCase{"MissingColon", "{\"a\" 1}", false},
        ShapeCase{"UnquotedKey", "{a:1}", false},
        ShapeCase{"SingleQuotes", "{'a':1}", false},
        ShapeCase{"NumberKey", "{1:1}", false},
        ShapeCase{"LeadingZero", "{\"a\":01}", false},
        ShapeCase{"BarePoint", "{\"a\":1.}", false},
        ShapeCase{"PlusSign", "{\"a\":+1}", false},
        ShapeCase{"EmptyExponent", "{\"a\":1e}", false},
        ShapeCase{"Infinity", "{\"a\":Infinity}", false},
        ShapeCase{"CutWord", "{\"a\":tru}", false},
        ShapeCase{"CapitalWord", "{\"a\":True}", false},
        ShapeCase{"ControlInString", "{\"a\":\"x\ny\"}", false},
        ShapeCase{"UnknownEscape", "{\"a\":\"\\x41\"}", false},
        ShapeCase{"ShortUnicodeEscape", "{\"a\":\"\\u41\"}", false},
        ShapeCase{"LoneHighSurrogate", "{\"a\":\"\\ud83d\"}", false},
        ShapeCase{"LoneLowSurrogate", "{\"a\":\"\\ude00\"}", false},
        ShapeCase{"HighSurrogateThenOther", "{\"a\":\"\\ud83d\\u0041\"}", false},
        ShapeCase{"InvalidUtf8", "{\"a\":\"\xC3\x28\"}", false},
        ShapeCase{"OverlongUtf8", "{\"a\":\"\xC0\xAF\"}", false},
        ShapeCase{"EncodedSurrogateUtf8", "{\"a\":\"\xED\xA0\x80\"}", false},
        ShapeCase{"CutUtf8AtTheEnd", "{\"a\":\"\xE2\x82", false},
        ShapeCase{"RepeatedKey", "{\"error\":\"invalid_grant\",\"error\":\"x\"}", false},
        ShapeCase{"RepeatedKeyByEscape", "{\"access_token\":\"a\",\"access\\u005ftoken\":\"b\"}", false},
        ShapeCase{"SameKeyInsideIsNotTopLevel", "{\"a\":{\"a\":1},\"b\":{\"a\":2}}", true},
        ShapeCase{"LongKeyRefused", "{\"" + std::string(JSON_MAX_KEY + 1, 'k') + "\":1}", false}),
    test_support::CaseName());

struct StringCase {
  const char* name;
  std::string text;
  // Size of the output buffer, terminator included: "abc" fits in 4 bytes, while "abcd" would need
  // 5 and is refused rather than cut short.
  size_t capacity;
  bool found;
  // Compared when found is true; in the other rows it is a filler.
  std::string value;
};

class JsonStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStrings, DecodesTheTopLevelMember) {
  const StringCase& c = GetParam();
  JsonObject object;
  ASSERT_TRUE(ReadJsonObject(c.text.data(), c.text.size(), &object));
  // Filling with x exposes a missing terminator: with a capacity of 4, an unterminated "abc" would
  // read back as "abcx" and fail the comparison.
  std::string out(c.capacity, 'x');
  EXPECT_EQ(JsonStringMember(&object, "v", out.data(), out.size()), c.found);
  if (c.found) {
    // Going through c_str() ends the text at the terminator, so the x bytes left behind it do not
    // count.
    EXPECT_EQ(std::string(out.c_str()), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrings,
    ::testing::Values(
        StringCase{"Plain", "{\"v\":\"abc\"}", 16, true, "abc"},
        StringCase{"EveryShortEscape", "{\"v\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", 16, true, "\"\\/\b\f\n\r\t"},
        StringCase{"UnicodeEscapes", "{\"v\":\"\\u0041\\u00e9\\u20AC\"}", 16, true, "A\xC3\xA9\xE2\x82\xAC"},
        StringCase{"SurrogatePair", "{\"v\":\"\\ud83d\\ude00\"}", 16, true, "\xF0\x9F\x98\x80"},
        StringCase{"RawUtf8Kept", "{\"v\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", 16, true, "\xC3\xA9\xF0\x9F\x98\x80"},
        StringCase{"KeyByEscape", "{\"\\u0076\":\"x\"}", 16, true, "x"},
        StringCase{"ExactFit", "{\"v\":\"abc\"}", 4, true, "abc"},
        StringCase{"TooLongForTheBuffer", "{\"v\":\"abcd\"}", 4, false, ""},
        StringCase{"EmbeddedNulRefused", "{\"v\":\"a\\u0000b\"}", 16, false, ""},
        StringCase{"NumberIsNotAString", "{\"v\":1}", 16, false, ""},
        StringCase{"NullIsNotAString", "{\"v\":null}", 16, false, ""},
        StringCase{"OnlyInsideIsNotTopLevel", "{\"o\":{\"v\":\"x\"}}", 16, false, ""},
        StringCase{"Missing", "{\"w\":\"x\"}", 16, false, ""}),
    test_support::CaseName());

struct IntegerCase {
  const char* name;
  std::string text;
  bool found;
  // Compared when found is true; the 0 in the refused rows says nothing about what the look-up
  // leaves behind.
  long long value;
};

class JsonIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(JsonIntegers, ReadsOnlyWholeNumbersThatFit) {
  const IntegerCase& c = GetParam();
  JsonObject object;
  ASSERT_TRUE(ReadJsonObject(c.text.data(), c.text.size(), &object));
  // -7 is no row's expected result, so a look-up that reports success without writing fails.
  // Starting from 0 would let the Zero row pass by accident.
  long long value = -7;
  EXPECT_EQ(JsonIntegerMember(&object, "v", &value), c.found);
  if (c.found) {
    EXPECT_EQ(value, c.value);
  }
}

// 9223372036854775807 is 2^63 - 1, the largest long long, and one more must be refused instead of
// wrapping. The written form matters too: 1e3 equals 1000 but has an exponent and is refused.
// Digits inside a string are not converted at this level, though the token reply reader accepts a
// lifetime written that way.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonIntegers,
    ::testing::Values(IntegerCase{"Plain", "{\"v\":3599}", true, 3599}, IntegerCase{"Zero", "{\"v\":0}", true, 0},
                      IntegerCase{"Negative", "{\"v\":-5}", true, -5},
                      IntegerCase{"Largest", "{\"v\":9223372036854775807}", true, 9223372036854775807LL},
                      IntegerCase{"Overflow", "{\"v\":9223372036854775808}", false, 0},
                      IntegerCase{"Fraction", "{\"v\":1.5}", false, 0},
                      IntegerCase{"Exponent", "{\"v\":1e3}", false, 0},
                      IntegerCase{"StringIsNotANumber", "{\"v\":\"3599\"}", false, 0},
                      IntegerCase{"Missing", "{}", false, 0}),
    test_support::CaseName());

}  // namespace
