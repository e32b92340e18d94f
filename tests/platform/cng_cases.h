// The CNG subset's known answers, shared by the in-process test (bcrypt_test.cpp) and the Windows
// runner's run under Wine (wine/winhttp_contract_wine_test.cpp).
#pragma once
#include <string>
#include <vector>

struct DigestCase {
  const char* name;
  std::string input, digest;  // SHA-256 as lower-case hex
};

inline std::vector<DigestCase> DigestCases() {
  return {DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
          DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
          // The code verifier of the PKCE example; its S256 challenge is this digest in base64url.
          DigestCase{"PkceVerifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                     "13d31e961a1ad8ec2f16b10c4c982e0876a878ad6df144566ee1894acb70f9c3"}};
}

struct AlgorithmCase {
  const char* name;
  const wchar_t* algorithm;
  unsigned long status;  // what opening it gives
  bool subsetOnly;       // a name CNG knows that our subset refuses
};

inline std::vector<AlgorithmCase> RefusedAlgorithms() {
  const unsigned long kNotFound = 0xC0000225ul, kInvalidParameter = 0xC000000Dul;
  return {AlgorithmCase{"Md5", L"MD5", kNotFound, true}, AlgorithmCase{"Unknown", L"SHA-256", kNotFound, false},
          AlgorithmCase{"Missing", nullptr, kInvalidParameter, false}};
}
