// The IMAP response reader on its own: whole responses taken apart, byte by byte or in one piece, the same.
#include "check/imap_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

struct ReaderCase {
  const char* name;
  std::string bytes;
  ImapFeed last;          // what the last byte came to
  int responses;          // complete responses before it
  const char* tag;        // of the last complete response
  const char* kind;
  long long number;
  unsigned capabilities;  // with hasCapabilities
  bool hasCapabilities;
  long long unseen;       // STATUS, -1: not given
  const char* mailbox;
  long long searchCount;
  const char* text;       // the first line as kept
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Feeds every byte; returns what the last one came to, the last complete response and how many came.
ImapFeed Feed(ImapReader* r, const std::string& bytes, ImapResponse* last, int* responses) {
  ImapFeed feed = IMAP_MORE;
  *responses = 0;
  for (char c : bytes) {
    feed = ImapReadByte(r, c);
    if (feed == IMAP_RESPONSE) {
      *last = r->Response;
      ++*responses;
    }
    if (feed == IMAP_TOO_LARGE || feed == IMAP_MALFORMED) break;
  }
  return feed;
}

const ReaderCase kCases[] = {
    {"GreetingWithCapabilityCode", "* OK [CAPABILITY IMAP4rev1 IDLE STARTTLS LITERAL+] ready\r\n", IMAP_RESPONSE, 1,
     "*", "OK", 0, IMAP_CAP_IDLE | IMAP_CAP_STARTTLS | IMAP_CAP_LITERALPLUS, true, -1, "", 0,
     "* OK [CAPABILITY IMAP4rev1 IDLE STARTTLS LITERAL+] ready"},
    {"CapabilityResponseInLowerCase", "* capability imap4rev1 idle logindisabled\r\n", IMAP_RESPONSE, 1, "*",
     "CAPABILITY", 0, IMAP_CAP_IDLE | IMAP_CAP_LOGINDISABLED, true, -1, "", 0,
     "* capability imap4rev1 idle logindisabled"},
    {"TokenMechanismsAndSaslIr", "* CAPABILITY IMAP4rev1 sasl-ir AUTH=PLAIN auth=xoauth2 AUTH=OAUTHBEARER\r\n",
     IMAP_RESPONSE, 1, "*", "CAPABILITY", 0, IMAP_CAP_SASL_IR | IMAP_CAP_XOAUTH2 | IMAP_CAP_OAUTHBEARER, true, -1, "",
     0, "* CAPABILITY IMAP4rev1 sasl-ir AUTH=PLAIN auth=xoauth2 AUTH=OAUTHBEARER"},
    {"MechanismNamesWithoutAuthAreNone", "* CAPABILITY IMAP4rev1 XOAUTH2 AUTH=XOAUTH2X SASL\r\n", IMAP_RESPONSE, 1,
     "*", "CAPABILITY", 0, 0, true, -1, "", 0, "* CAPABILITY IMAP4rev1 XOAUTH2 AUTH=XOAUTH2X SASL"},
    {"TextAfterAStatusWordIsNoData", "a1 OK STARTTLS IDLE {5}\r\n", IMAP_RESPONSE, 1, "a1", "OK", 0, 0, false, -1, "",
     0, "a1 OK STARTTLS IDLE {5}"},
    {"NumberedResponse", "* 23 EXISTS\r\n", IMAP_RESPONSE, 1, "*", "EXISTS", 23, 0, false, -1, "", 0,
     "* 23 EXISTS"},
    {"FetchWithALiteralInside", "* 2 FETCH (FLAGS (\\Seen) BODY[HEADER] {11}\r\nab)\r\n\"{3}\r\n)\r\n", IMAP_RESPONSE,
     1, "*", "FETCH", 2, 0, false, -1, "", 0, "* 2 FETCH (FLAGS (\\Seen) BODY[HEADER] {11}"},
    {"StatusInAnyOrder", "* STATUS INBOX (UIDNEXT 9 UNSEEN 4 MESSAGES 7)\r\n", IMAP_RESPONSE, 1, "*", "STATUS", 0, 0,
     false, 4, "INBOX", 0, "* STATUS INBOX (UIDNEXT 9 UNSEEN 4 MESSAGES 7)"},
    {"StatusOfALiteralName", "* STATUS {5}\r\nInBox (UNSEEN 2)\r\n", IMAP_RESPONSE, 1, "*", "STATUS", 0, 0, false,
     2, "InBox", 0, "* STATUS {5}"},
    {"StatusOfANonSynchronizingLiteralName", "* STATUS {5+}\r\nINBOX (UNSEEN 8)\r\n", IMAP_RESPONSE, 1, "*",
     "STATUS", 0, 0, false, 8, "INBOX", 0, "* STATUS {5+}"},
    {"QuotedNameWithEscapes", "* STATUS \"a \\\"b\\\" \\\\ (UNSEEN 9)\" (UNSEEN 1)\r\n", IMAP_RESPONSE, 1, "*",
     "STATUS", 0, 0, false, 1, "a \"b\" \\ (UNSEEN 9)", 0, "* STATUS \"a \\\"b\\\" \\\\ (UNSEEN 9)\" (UNSEEN 1)"},
    {"UnknownStatusItemsArePassedOver", "* STATUS INBOX (HIGHESTMODSEQ 5 SIZE 10 UNSEEN 3)\r\n", IMAP_RESPONSE, 1,
     "*", "STATUS", 0, 0, false, 3, "INBOX", 0, "* STATUS INBOX (HIGHESTMODSEQ 5 SIZE 10 UNSEEN 3)"},
    {"SearchCountsItsNumbers", "* SEARCH 2 84 882\r\n", IMAP_RESPONSE, 1, "*", "SEARCH", 0, 0, false, -1, "", 3,
     "* SEARCH 2 84 882"},
    {"EmptySearch", "* SEARCH\r\n", IMAP_RESPONSE, 1, "*", "SEARCH", 0, 0, false, -1, "", 0, "* SEARCH"},
    {"Continuation", "+ idling\r\n", IMAP_RESPONSE, 1, "+", "", 0, 0, false, -1, "", 0, "+ idling"},
    {"BareContinuation", "+\r\n", IMAP_RESPONSE, 1, "+", "", 0, 0, false, -1, "", 0, "+"},
    {"SeveralResponsesTheLastIsKept", "* 3 EXPUNGE\r\n* 1 RECENT\r\na7 NO [TRYCREATE] nope\r\n", IMAP_RESPONSE, 3,
     "a7", "NO", 0, 0, false, -1, "", 0, "a7 NO [TRYCREATE] nope"},
    {"LineEndWithoutCarriageReturn", "a1 OK done\n", IMAP_RESPONSE, 1, "a1", "OK", 0, 0, false, -1, "", 0,
     "a1 OK done"},
    {"LongLineKeepsItsBeginning", "* SEARCH" + std::string(1000, ' ') + "1\r\n", IMAP_RESPONSE, 1, "*", "SEARCH", 0,
     0, false, -1, "", 1, ""},
    {"ALiteralJustWithinTheLimit", "* STATUS {65536}\r\n" + std::string(65536, 'x') + " (UNSEEN 1)\r\n",
     IMAP_RESPONSE, 1, "*", "STATUS", 0, 0, false, 1, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0,
     "* STATUS {65536}"},
    {"ALiteralBeyondTheLimitIsRefusedAtItsSize", "* STATUS {65537}\r\n", IMAP_TOO_LARGE, 0, "", "", 0, 0, false, -1,
     "", 0, ""},
    {"AHugeLiteralSizeIsRefusedBeforeItEnds", "* 1 FETCH (BODY {99999999999999999999999}\r\n", IMAP_TOO_LARGE, 0, "",
     "", 0, 0, false, -1, "", 0, ""},
    {"ALineBreakInAQuotedString", "* STATUS \"IN\r\nBOX\" (UNSEEN 1)\r\n", IMAP_MALFORMED, 0, "", "", 0, 0, false,
     -1, "", 0, ""},
    {"ALiteralSizeThatIsNoNumber", "* STATUS {x}\r\n", IMAP_MALFORMED, 0, "", "", 0, 0, false, -1, "", 0, ""},
    {"ABraceWithoutItsLineEnd", "* STATUS {3}INB\r\n", IMAP_MALFORMED, 0, "", "", 0, 0, false, -1, "", 0, ""},
};

class ImapReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ImapReaderTest, TakesTheResponsesApart) {
  const ReaderCase& c = GetParam();
  ImapReader reader;
  ImapReaderReset(&reader);
  ImapResponse last{};
  int responses = 0;
  EXPECT_EQ(Feed(&reader, c.bytes, &last, &responses), c.last);
  EXPECT_EQ(responses, c.responses);
  if (c.responses == 0) return;
  EXPECT_STREQ(last.Tag, c.tag);
  EXPECT_STREQ(last.Kind, c.kind);
  EXPECT_EQ(last.Number, c.number);
  EXPECT_EQ(last.HasCapabilities != 0, c.hasCapabilities);
  EXPECT_EQ(last.Capabilities, c.capabilities);
  bool unseenGiven = (last.StatusGiven & (1u << IMAP_UNSEEN)) != 0;
  EXPECT_EQ(unseenGiven ? last.Status[IMAP_UNSEEN] : -1, c.unseen);
  EXPECT_STREQ(last.Mailbox, c.mailbox);
  EXPECT_EQ(last.SearchCount, c.searchCount);
  if (*c.text) {
    EXPECT_EQ(std::string(last.Text, static_cast<size_t>(last.TextLength)), c.text);
  }
}

// A read may end anywhere: split at every place (a long case at a few), the responses are the same as in one piece.
TEST_P(ImapReaderTest, GivesTheSameWhereverTheBytesAreSplit) {
  const ReaderCase& c = GetParam();
  const size_t step = c.bytes.size() > 400 ? c.bytes.size() / 7 : 1;
  ImapReader whole;
  ImapReaderReset(&whole);
  ImapResponse expected{};
  int count = 0;
  ImapFeed end = Feed(&whole, c.bytes, &expected, &count);
  for (size_t cut = 1; cut < c.bytes.size(); cut += step) {
    ImapReader reader;
    ImapReaderReset(&reader);
    ImapResponse first{}, second{};
    int before = 0, after = 0;
    ImapFeed feed = Feed(&reader, c.bytes.substr(0, cut), &first, &before);
    if (feed == IMAP_TOO_LARGE || feed == IMAP_MALFORMED) {
      EXPECT_EQ(feed, end) << cut;
      continue;
    }
    feed = Feed(&reader, c.bytes.substr(cut), &second, &after);
    EXPECT_EQ(feed, end) << cut;
    EXPECT_EQ(before + after, count) << cut;
    const ImapResponse& last = after > 0 ? second : first;
    if (count > 0) {
      EXPECT_STREQ(last.Tag, expected.Tag) << cut;
      EXPECT_STREQ(last.Kind, expected.Kind) << cut;
      EXPECT_EQ(last.Status[IMAP_UNSEEN], expected.Status[IMAP_UNSEEN]) << cut;
      EXPECT_EQ(last.SearchCount, expected.SearchCount) << cut;
      EXPECT_EQ(last.Capabilities, expected.Capabilities) << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Responses, ImapReaderTest, ::testing::ValuesIn(kCases), test_support::CaseName());

}  // namespace

namespace {

// The parts the new-mail check reads: a FETCH's UID and header, a SEARCH's numbers from NewFrom on.
struct NewMailReadCase {
  const char* name;
  std::string bytes;
  long long newFrom;
  long long uid;
  bool hasBody;
  std::string body;
  long long searchNew;
  std::vector<long long> newest;
};

void PrintTo(const NewMailReadCase& c, std::ostream* os) { *os << c.name; }

std::string Literal(const std::string& text) { return "{" + std::to_string(text.size()) + "}\r\n" + text; }

const std::string kFields = "From: Zoe <zoe@example.com>\r\nSubject: Hi\r\n\r\n";
const std::string kLong = "Subject: " + std::string(3000, 'x') + "\r\n\r\n";

class ImapReaderNewMailTest : public ::testing::TestWithParam<NewMailReadCase> {};

TEST_P(ImapReaderNewMailTest, KeepsTheUidTheHeaderAndTheNewNumbers) {
  const NewMailReadCase& c = GetParam();
  ImapReader r;
  ImapReaderReset(&r);
  r.NewFrom = c.newFrom;
  ImapResponse last{};
  int responses = 0;
  ASSERT_EQ(Feed(&r, c.bytes, &last, &responses), IMAP_RESPONSE);
  EXPECT_EQ(last.Uid, c.uid);
  EXPECT_EQ(last.HasBody != 0, c.hasBody);
  EXPECT_EQ(std::string(last.Body, static_cast<size_t>(last.BodyLength)), c.body);
  EXPECT_EQ(last.Body[last.BodyLength], '\0');
  EXPECT_EQ(last.SearchNew, c.searchNew);
  EXPECT_EQ(std::vector<long long>(last.Newest, last.Newest + last.NewestCount), c.newest);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, ImapReaderNewMailTest,
    ::testing::Values(
        NewMailReadCase{"HeaderAfterTheUid",
                        "* 3 FETCH (UID 12 BODY[HEADER.FIELDS (FROM SUBJECT)] " + Literal(kFields) + ")\r\n", 0, 12,
                        true, kFields, 0, {}},
        NewMailReadCase{"UidAfterTheHeaderAndFlagsFirst",
                        "* 3 FETCH (FLAGS (\\Recent) BODY[HEADER.FIELDS (\"FROM\" \"SUBJECT\")] " + Literal(kFields) +
                            " UID 4000000000)\r\n",
                        0, 4000000000LL, true, kFields, 0, {}},
        NewMailReadCase{"ANilHeaderIsNone", "* 3 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT)] NIL)\r\n", 0, 7, false,
                        "", 0, {}},
        NewMailReadCase{"AnotherItemsLiteralIsNotTaken", "* 3 FETCH (RFC822.HEADER " + Literal(kFields) + " UID 7)\r\n",
                        0, 7, false, "", 0, {}},
        NewMailReadCase{"ALongHeaderIsCutToTheLimit",
                        "* 3 FETCH (UID 8 BODY[HEADER.FIELDS (SUBJECT)] " + Literal(kLong) + ")\r\n", 0, 8, true,
                        kLong.substr(0, IMAP_BODY_LIMIT), 0, {}},
        NewMailReadCase{"SearchKeepsTheHighestFromNewFrom", "* SEARCH 3 9 12 10 8 11 15 14 13\r\n", 9, 0, false, "", 7,
                        {15, 14, 13, 12, 11}},
        NewMailReadCase{"NumbersNoUidCanHaveAreNotNew", "* SEARCH 4294967295 4294967296 99999999999\r\n", 9, 0, false,
                        "", 1, {4294967295LL}},
        NewMailReadCase{"SearchWithoutNewFromKeepsNone", "* SEARCH 3 9 12\r\n", 0, 0, false, "", 0, {}},
        NewMailReadCase{"NewFromStaysAcrossResponses", "* OK still here\r\n* SEARCH 8 9\r\n", 9, 0, false, "", 1, {9}}),
    test_support::CaseName());

}  // namespace
