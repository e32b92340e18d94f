// The CNG subset: SHA-256 known answers, the generator's bytes, and the refused arguments.
#include <gtest/gtest.h>

#include "platform/cng_cases.h"
#include "platform/cng_client.h"
#include "support/case_name.h"
#include "win32.h"

namespace {

// Runs the CNG calls in process. The two parameterised suites take their rows from cng_cases.h and
// go through the helpers of cng_client.h, while the plain tests at the end call BCryptGenRandom
// and BCryptHash directly, with arguments that the helpers do not pass.
class Sha256KnownAnswer : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256KnownAnswer, Matches) { EXPECT_EQ(Sha256Hex(GetParam().input), GetParam().digest); }

INSTANTIATE_TEST_SUITE_P(Cases, Sha256KnownAnswer, ::testing::ValuesIn(DigestCases()), test_support::CaseName());

class AlgorithmRefused : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(AlgorithmRefused, WithItsStatus) {
  bool nullOnFailure = false;
  // The status has to be checked beside the flag, because OpenStatus sets the flag to true after a
  // successful open as well.
  EXPECT_EQ(OpenStatus(GetParam().algorithm, &nullOnFailure), GetParam().status);
  EXPECT_TRUE(nullOnFailure);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlgorithmRefused, ::testing::ValuesIn(RefusedAlgorithms()), test_support::CaseName());

TEST(BCryptGenRandom, FillsEachCallAnew) { EXPECT_TRUE(RandomDiffers()); }

TEST(BCryptGenRandom, WithoutTheSystemGeneratorRefused) {
  unsigned char bytes[8];
  EXPECT_EQ(BCryptGenRandom(nullptr, bytes, sizeof bytes, 0), STATUS_INVALID_PARAMETER);
}

TEST(BCryptHash, WrongLengthOrHandleRefused) {
  BCRYPT_ALG_HANDLE sha = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  // The buffer is larger than a digest, so the refusal of 31 comes from the length argument alone;
  // SHA-256 gives 32 bytes.
  unsigned char input[] = "abc", digest[64];
  EXPECT_EQ(BCryptHash(sha, nullptr, 0, input, 3, digest, 31), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptHash(nullptr, nullptr, 0, input, 3, digest, 32), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(sha, 0), STATUS_SUCCESS);
}

}  // namespace
