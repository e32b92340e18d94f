// The header decoder: folding, encoded words in each encoding and charset, malformed words left alone,
// disguising characters removed, cuts on a character boundary; and which messages are new by their ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/header_text.h"
#include "check/message_ids.h"
#include "support/case_name.h"

namespace {

// Chooses the decoder: DecodeHeaderText for a subject, DecodeSender for a From value, where the
// name has to be told from the address first.
enum Field { kSubject, kFrom };

struct DecodeCase {
  const char* name;
  Field field;
  std::string value;  // as it comes after the field's colon
  // Counts the ending zero, so 63 leaves room for 62 bytes of text.
  size_t capacity;
  std::string shown;
};

class HeaderDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecoding, ShowsWhatTheSenderMeant) {
  const DecodeCase& c = GetParam();
  // Filled with x's rather than zeros, so that a decoder which left out the ending zero would show
  // in the comparison instead of passing by luck.
  std::vector<char> out(c.capacity, 'x');
  if (c.field == kSubject) DecodeHeaderText(c.value.data(), c.value.size(), out.data(), out.size());
  else DecodeSender(c.value.data(), c.value.size(), out.data(), out.size());
  EXPECT_EQ(std::string(out.data()), c.shown);
}

// The leading blank is dropped. The a's take bytes 0 to 59 and é bytes 60 and 61. A capacity of 62
// holds 61 bytes of text, which would split é, so the text ends after the a's. A capacity of 63
// holds 62, so é stays and "bc" is cut.
const std::string kLong = " " + std::string(60, 'a') + "\xC3\xA9" + "bc\r\n";  // é straddles byte 61

// Literals such as "\x9F" "e" are kept apart because a hex escape takes in every hex digit that
// follows it. A malformed word is expected unchanged. Blanks between two encoded words go, but a
// blank before plain text stays. Control characters are removed after decoding too: =07, =0D and
// =0A inside an encoded word vanish. A From name with nothing left after the removal gives way to
// the address.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderDecoding,
    ::testing::Values(
        DecodeCase{"PlainText", kSubject, " Lunch on Friday\r\n", 128, "Lunch on Friday"},
        DecodeCase{"FoldingUndone", kSubject, " Lunch\r\n on\r\n\tFriday\r\n", 128, "Lunch on Friday"},
        DecodeCase{"Utf8Base64", kSubject, " =?UTF-8?B?TMO8bmNoIGFtIEZyZWl0YWc=?=\r\n", 128, "L\xC3\xBCnch am Freitag"},
        DecodeCase{"Utf8QLowerCaseEncoding", kSubject, " =?utf-8?q?Caf=C3=A9_au_lait?=\r\n", 128, "Caf\xC3\xA9 au lait"},
        DecodeCase{"Latin1Q", kSubject, " =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n", 128, "Gr\xC3\xBC\xC3\x9F" "e"},
        DecodeCase{"Latin9EuroSign", kSubject, " =?ISO-8859-15?Q?10_=A4?=\r\n", 128, "10 \xE2\x82\xAC"},
        DecodeCase{"Windows1252Quotes", kSubject, " =?windows-1252?Q?=93Hi=94?=\r\n", 128,
                   "\xE2\x80\x9CHi\xE2\x80\x9D"},
        DecodeCase{"OtherCharsetThroughTheCodePages", kSubject, " =?KOI8-R?B?8NLJ18XU?=\r\n", 128,
                   "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        DecodeCase{"LanguageAfterTheCharset", kSubject, " =?UTF-8*en?Q?Hello?=\r\n", 128, "Hello"},
        DecodeCase{"BlankBetweenEncodedWordsDropped", kSubject, " =?UTF-8?Q?Lunch_?=\r\n =?UTF-8?Q?on_Friday?=\r\n",
                   128, "Lunch on Friday"},
        DecodeCase{"BlankBeforePlainTextKept", kSubject, " =?UTF-8?Q?Re:?= Lunch\r\n", 128, "Re: Lunch"},
        DecodeCase{"UnknownCharsetLeftAsItCame", kSubject, " =?x-unknown?Q?abc?=\r\n", 128, "=?x-unknown?Q?abc?="},
        DecodeCase{"UnknownEncodingLeftAsItCame", kSubject, " =?UTF-8?X?abc?=\r\n", 128, "=?UTF-8?X?abc?="},
        DecodeCase{"BadBase64LeftAsItCame", kSubject, " =?UTF-8?B?#*!?=\r\n", 128, "=?UTF-8?B?#*!?="},
        DecodeCase{"BadQEscapeLeftAsItCame", kSubject, " =?UTF-8?Q?a=G1?=\r\n", 128, "=?UTF-8?Q?a=G1?="},
        DecodeCase{"UnclosedWordLeftAsItCame", kSubject, " =?UTF-8?Q?abc\r\n", 128, "=?UTF-8?Q?abc"},
        DecodeCase{"ControlCharactersRemoved", kSubject, std::string(" a\x01" "b\x1B[31mc\x7F" "d\r\n"), 128,
                   "ab[31mcd"},
        DecodeCase{"EncodedControlsRemoved", kSubject, " =?UTF-8?Q?a=07b=0D=0Ac?=\r\n", 128, "abc"},
        DecodeCase{"BidiOverridesRemoved", kSubject, " =?UTF-8?B?YeKArmdwai5leGXigKxi?=\r\n", 128, "agpj.exeb"},
        DecodeCase{"BidiIsolatesAndMarksRemoved", kSubject, " a\xE2\x81\xA6" "b\xE2\x80\x8F" "c\xE2\x81\xA9\r\n", 128,
                   "abc"},
        DecodeCase{"InvalidUtf8BecomesReplacement", kSubject, " a\xFF" "b\r\n", 128, "a\xEF\xBF\xBD" "b"},
        DecodeCase{"OldSixByteFormIsNoCharacter", kSubject, " a\xFD\xB4\xB4\xB4\xB4\xB4" "b\r\n", 128,
                   "a\xEF\xBF\xBD" "b"},
        DecodeCase{"OverlongCutOnACharacterBoundary", kSubject, kLong, 62, std::string(60, 'a')},
        DecodeCase{"CutAfterTheWholeCharacter", kSubject, kLong, 63, std::string(60, 'a') + "\xC3\xA9"},
        DecodeCase{"EmptyValue", kSubject, "\r\n", 16, ""},
        DecodeCase{"FromDisplayName", kFrom, " Alice Example <alice@example.com>\r\n", 64, "Alice Example"},
        DecodeCase{"FromQuotedName", kFrom, " \"Example, Alice \\\"Al\\\"\" <alice@example.com>\r\n", 64,
                   "Example, Alice \"Al\""},
        DecodeCase{"FromEncodedName", kFrom, " =?UTF-8?B?SsO8cmdlbg==?= <j@example.com>\r\n", 64,
                   "J\xC3\xBCrgen"},
        DecodeCase{"FromAddressOnly", kFrom, " bob@example.com\r\n", 64, "bob@example.com"},
        DecodeCase{"FromAngleAddressOnly", kFrom, " <bob@example.com>\r\n", 64, "bob@example.com"},
        DecodeCase{"FromCommentName", kFrom, " bob@example.com (Bob Builder)\r\n", 64, "Bob Builder"},
        DecodeCase{"FromFolded", kFrom, " Alice\r\n Example\r\n <alice@example.com>\r\n", 64, "Alice Example"},
        DecodeCase{"FromNameOnlyDisguisingFallsBackToTheAddress", kFrom,
                   " \xE2\x80\xAE\x01 <eve@example.com>\r\n", 64, "eve@example.com"}),
    test_support::CaseName());

TEST(HeaderFields, AreFoundByNameWithTheirContinuationLines) {
  const char header[] = "Received: x\r\nsubject: Lunch\r\n on Friday\r\nFrom: Alice <a@example.com>\r\n";
  // Left unset, as it is read only after the returned pointer has been found not to be null.
  size_t length;
  // The name is matched without regard to case: the header has "subject".
  const char* subject = FindHeaderField(header, "Subject", &length);
  ASSERT_NE(subject, nullptr);
  // The value starts right after the colon and keeps the fold and the last line end, which is the
  // form the decoders are given in DecodeCase.
  EXPECT_EQ(std::string(subject, length), " Lunch\r\n on Friday\r\n");
  const char* from = FindHeaderField(header, "From", &length);
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(std::string(from, length), " Alice <a@example.com>\r\n");
  EXPECT_EQ(FindHeaderField(header, "To", &length), nullptr);
}

struct IdCase {
  const char* name;
  std::string id;
  bool valid;
};

class MessageIdRule : public ::testing::TestWithParam<IdCase> {};

// An id is 1 to 70 bytes from 0x21 to 0x7E: '~' is 0x7E and passes, while the blank, 0x20, and
// 0x7F fail.
TEST_P(MessageIdRule, AllowsOnlyWhatTheProtocolAllows) {
  MessageIds ids = {};
  EXPECT_EQ(AddMessageId(&ids, GetParam().id.data(), GetParam().id.size()), GetParam().valid);
  // A refusal must leave the list as it was, besides returning false.
  EXPECT_EQ(ids.Count, GetParam().valid ? 1 : 0);
  ClearMessageIds(&ids);
}

// The rows of 70 and 71 bytes stand on either side of the length limit.
INSTANTIATE_TEST_SUITE_P(Table, MessageIdRule,
                         ::testing::Values(IdCase{"Printable", "00000001.1700000000", true},
                                           IdCase{"SeventyBytes", std::string(70, '~'), true},
                                           IdCase{"SeventyOneBytes", std::string(71, 'a'), false},
                                           IdCase{"Empty", "", false}, IdCase{"Blank", "a b", false},
                                           IdCase{"Control", "a\x01", false}, IdCase{"Delete", "a\x7F", false},
                                           IdCase{"EightBit", "a\xE9", false}),
                         test_support::CaseName());

// The list goes back by value, and the caller has to clear it. The results of AddMessageId are not
// looked at, so the ids in the table must be ones that MessageIdRule accepts; a refused id would
// be missing without notice.
MessageIds Ids(const std::vector<std::string>& list) {
  MessageIds ids = {};
  for (const std::string& id : list) AddMessageId(&ids, id.data(), id.size());
  return ids;
}

struct NewCase {
  const char* name;
  std::vector<std::string> before, now;
  // Positions in now, counted from 1, with at most FRESH_LIMIT of them.
  std::vector<int> numbers;  // newest first
  // fresh also counts the new ids beyond the limit. vanished counts the ids of before that now
  // lacks.
  int fresh, vanished;
};

class NewByIds : public ::testing::TestWithParam<NewCase> {};

TEST_P(NewByIds, AreTheIdsNotSeenBefore) {
  const NewCase& c = GetParam();
  MessageIds before = Ids(c.before), now = Ids(c.now);
  int numbers[FRESH_LIMIT] = {};
  // -1 cannot be a count, so a call that left this unset would fail the check.
  int vanished = -1;
  EXPECT_EQ(FindNewMessages(&before, &now, numbers, FRESH_LIMIT, &vanished), c.fresh);
  EXPECT_EQ(vanished, c.vanished);
  // Compares as many entries as the row lists, so a row may not list more than FRESH_LIMIT.
  EXPECT_EQ(std::vector<int>(numbers, numbers + c.numbers.size()), c.numbers);
  ClearMessageIds(&before);
  ClearMessageIds(&now);
}

// From a, b, c to a, c, d: b has vanished, and d, third in the new list, is fresh. In the last row
// the ids at 2 to 8 are new, so seven are counted, but the numbers stop after 8, 7, 6, 5, 4.
INSTANTIATE_TEST_SUITE_P(
    Table, NewByIds,
    ::testing::Values(NewCase{"NothingChanged", {"a", "b"}, {"a", "b"}, {}, 0, 0},
                      NewCase{"OneDeletedOneDelivered", {"a", "b", "c"}, {"a", "c", "d"}, {3}, 1, 1},
                      NewCase{"AllGone", {"a", "b"}, {}, {}, 0, 2},
                      NewCase{"SevenNewGiveTheNewestFive", {"a"}, {"a", "1", "2", "3", "4", "5", "6", "7"},
                              {8, 7, 6, 5, 4}, 7, 0}),
    test_support::CaseName());

}  // namespace
