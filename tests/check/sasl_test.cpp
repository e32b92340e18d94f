// The SASL messages byte for byte, the choice of mechanism, and CAPA's SASL line.
#include "check/sasl.h"

#include <gtest/gtest.h>

#include <string>

#include "config/base64.h"
#include "support/case_name.h"

namespace {

// A text that does not decode is reported here with the text itself, and the caller still goes on
// to its own comparison. The result is a std::string so that control bytes such as \x01 compare
// like any others.
std::string Decoded(const std::string& text) {
  std::string out;
  EXPECT_TRUE(Base64Decode(text, &out)) << text;
  return out;
}

struct ResponseCase {
  const char* name;
  SaslMechanism mechanism;
  const char* user;
  const char* token;
  std::string message;  // what the base64 holds; empty: nothing may be sent
};

class SaslResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(SaslResponseTest, IsTheMechanismsMessageInBase64) {
  const ResponseCase& c = GetParam();
  // Host and port are the same for all rows. They show up only in the OAUTHBEARER messages, as
  // host= and port=993; the XOAUTH2 message has no place for them.
  std::string response = SaslInitialResponse(c.mechanism, c.user, "mail.example.com", 993, c.token);
  if (c.message.empty()) {
    EXPECT_EQ(response, "");
    return;
  }
  // The response travels inside a line of the protocol, so a line break in the base64 would end
  // that line too early.
  EXPECT_EQ(response.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Decoded(response), c.message);
}

// The literals are split after \x01 because a hex escape takes in all hex digits that follow:
// written in one piece, the a of auth would become part of the number. OAUTHBEARER writes a comma
// as =2C and an equals sign as =3D, so a,b=c becomes a=2Cb=3Dc, while XOAUTH2 takes the user as it
// is. A \x01 in the user or a line break in the token would alter the message's structure, so the
// expected response is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslResponseTest,
    ::testing::Values(ResponseCase{"Xoauth2", SASL_XOAUTH2, "bob@example.com", "ya29.tok-en_",
                                   "user=bob@example.com\x01"
                                   "auth=Bearer ya29.tok-en_\x01\x01"},
                      ResponseCase{"Xoauth2UserAsIs", SASL_XOAUTH2, "a,b=c", "t",
                                   "user=a,b=c\x01"
                                   "auth=Bearer t\x01\x01"},
                      ResponseCase{"OauthBearer", SASL_OAUTHBEARER, "bob@example.com", "ya29.token",
                                   "n,a=bob@example.com,\x01"
                                   "host=mail.example.com\x01"
                                   "port=993\x01"
                                   "auth=Bearer ya29.token\x01\x01"},
                      ResponseCase{"OauthBearerEscapesCommaAndEquals", SASL_OAUTHBEARER, "a,b=c", "t",
                                   "n,a=a=2Cb=3Dc,\x01"
                                   "host=mail.example.com\x01"
                                   "port=993\x01"
                                   "auth=Bearer t\x01\x01"},
                      ResponseCase{"SeparatorInTheUser", SASL_XOAUTH2,
                                   "bob\x01"
                                   "auth=Bearer x",
                                   "t", ""},
                      ResponseCase{"LineBreakInTheToken", SASL_OAUTHBEARER, "bob", "t\r\nQUIT", ""},
                      ResponseCase{"NoToken", SASL_XOAUTH2, "bob", "", ""}),
    test_support::CaseName());

// Compares with fixed text instead of going through Decoded, so an encoder and a decoder that were
// wrong in the same way could not hide each other. The 26 bytes of the message give 36 characters
// with one padding sign.
TEST(SaslResponse, IsTheKnownBase64TextOfTheUsualExample) {
  EXPECT_EQ(SaslInitialResponse(SASL_XOAUTH2, "bob", "mail.example.com", 110, "tok"),
            "dXNlcj1ib2IBYXV0aD1CZWFyZXIgdG9rAQE=");
}

// Far past the 255 bytes a one-line POP3 AUTH may have.
TEST(SaslResponse, AToken2KbLongIsWhole) {
  // The message is 8 + 1 + 12 + 2048 + 2 = 2071 bytes, which is 2764 characters of base64, so a
  // fixed buffer of a usual line's size would cut it.
  std::string token(2048, 'k');
  std::string response = SaslInitialResponse(SASL_XOAUTH2, "bob", "mail.example.com", 110, token.c_str());
  EXPECT_EQ(Decoded(response),
            "user=bob\x01"
            "auth=Bearer " +
                token + "\x01\x01");
}

// After a refusal the server waits for one more line from the client before it ends the exchange.
// For OAUTHBEARER that line is a lone \x01, in base64 AQ==.
TEST(SaslFailureAnswer, IsAnEmptyLineForXoauth2AndAQForOauthBearer) {
  EXPECT_STREQ(SaslFailureAnswer(SASL_XOAUTH2), "");
  EXPECT_STREQ(SaslFailureAnswer(SASL_OAUTHBEARER), "AQ==");
  EXPECT_EQ(Decoded("AQ=="), "\x01");
}

struct OffersCase {
  const char* name;
  const char* line;
  unsigned offered;
  bool chosen;
  // Compared only when chosen is true; in the other rows it is a filler.
  SaslMechanism mechanism;
};

class SaslOffersTest : public ::testing::TestWithParam<OffersCase> {};

TEST_P(SaslOffersTest, ReadsTheSaslLineAndPrefersXoauth2) {
  const OffersCase& c = GetParam();
  EXPECT_EQ(SaslOffersOf(c.line), c.offered);
  // Starts as XOAUTH2, so the OnlyOauthBearer row passes only if SaslChoose writes to its
  // argument.
  SaslMechanism mechanism = SASL_XOAUTH2;
  // Takes the row's offers, not the ones just parsed, so a misread line does not show up as a
  // wrong choice as well.
  EXPECT_EQ(SaslChoose(c.offered, &mechanism), c.chosen);
  if (c.chosen) {
    EXPECT_EQ(mechanism, c.mechanism);
  }
}

// The line has to begin with the whole word SASL in either case, and mechanisms count only as
// whole words, the last one standing right before the line break. Unknown ones such as PLAIN are
// passed over. The Both row lists both known mechanisms and expects XOAUTH2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslOffersTest,
    ::testing::Values(OffersCase{"Both", "SASL PLAIN XOAUTH2 OAUTHBEARER\r\n",
                                 SASL_OFFERS_XOAUTH2 | SASL_OFFERS_OAUTHBEARER, true, SASL_XOAUTH2},
                      OffersCase{"OnlyOauthBearer", "SASL PLAIN OAUTHBEARER\r\n", SASL_OFFERS_OAUTHBEARER, true,
                                 SASL_OAUTHBEARER},
                      OffersCase{"OnlyXoauth2LowerCase", "sasl xoauth2\r\n", SASL_OFFERS_XOAUTH2, true, SASL_XOAUTH2},
                      OffersCase{"Neither", "SASL PLAIN LOGIN\r\n", 0, false, SASL_XOAUTH2},
                      OffersCase{"OtherCapability", "XOAUTH2 OAUTHBEARER\r\n", 0, false, SASL_XOAUTH2},
                      OffersCase{"WordPartsDoNotCount", "SASL XOAUTH2X OAUTHBEARER2\r\n", 0, false, SASL_XOAUTH2},
                      OffersCase{"SaslPrefixDoesNotCount", "SASLX XOAUTH2\r\n", 0, false, SASL_XOAUTH2}),
    test_support::CaseName());

}  // namespace
