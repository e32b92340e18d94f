// The CNG subset: SHA-256 known answers, the generator's bytes, and the refused arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/case_name.h"
#include "win32.h"

namespace {

std::string Sha256Hex(const std::string& text) {
  BCRYPT_ALG_HANDLE sha = nullptr;
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  std::string input = text;
  unsigned char digest[32] = {};
  EXPECT_EQ(BCryptHash(sha, nullptr, 0, reinterpret_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()),
                       digest, sizeof digest),
            STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(sha, 0), STATUS_SUCCESS);
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

struct DigestCase {
  const char* name;
  std::string input, digest;
};

class Sha256KnownAnswer : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256KnownAnswer, Matches) { EXPECT_EQ(Sha256Hex(GetParam().input), GetParam().digest); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256KnownAnswer,
    ::testing::Values(
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // The code verifier of the PKCE example; its S256 challenge is this digest in base64url.
        DigestCase{"PkceVerifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                   "13d31e961a1ad8ec2f16b10c4c982e0876a878ad6df144566ee1894acb70f9c3"}),
    test_support::CaseName());

TEST(BCryptGenRandom, FillsEachCallAnew) {
  unsigned char first[32] = {}, second[32] = {}, zero[32] = {};
  ASSERT_EQ(BCryptGenRandom(nullptr, first, sizeof first, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
  ASSERT_EQ(BCryptGenRandom(nullptr, second, sizeof second, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
  EXPECT_NE(std::string(first, first + 32), std::string(second, second + 32));
  EXPECT_NE(std::string(first, first + 32), std::string(zero, zero + 32));
}

TEST(BCryptGenRandom, WithoutTheSystemGeneratorRefused) {
  unsigned char bytes[8];
  EXPECT_EQ(BCryptGenRandom(nullptr, bytes, sizeof bytes, 0), STATUS_INVALID_PARAMETER);
}

struct AlgorithmCase {
  const char* name;
  const wchar_t* algorithm;
  NTSTATUS status;
};

class AlgorithmRefused : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(AlgorithmRefused, WithItsStatus) {
  BCRYPT_ALG_HANDLE handle = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&handle, GetParam().algorithm, nullptr, 0), GetParam().status);
  EXPECT_EQ(handle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlgorithmRefused,
                         ::testing::Values(AlgorithmCase{"Md5", L"MD5", STATUS_NOT_FOUND},
                                           AlgorithmCase{"LowerCase", L"sha256", STATUS_NOT_FOUND},
                                           AlgorithmCase{"Unknown", L"SHA-256", STATUS_NOT_FOUND},
                                           AlgorithmCase{"Missing", nullptr, STATUS_INVALID_PARAMETER}),
                         test_support::CaseName());

TEST(BCryptHash, WrongOutputLengthRefused) {
  BCRYPT_ALG_HANDLE sha = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  unsigned char input[] = "abc", digest[64];
  EXPECT_EQ(BCryptHash(sha, nullptr, 0, input, 3, digest, 31), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptHash(nullptr, nullptr, 0, input, 3, digest, 32), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(sha, 0), STATUS_SUCCESS);
}

}  // namespace
