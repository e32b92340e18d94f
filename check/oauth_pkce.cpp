// The PKCE verifier and challenge and the state, through BCryptGenRandom and BCryptHash.
#include "check/oauth_pkce.h"

#include <cstring>

#include "config/base64.h"
#include "win32.h"

// Standard base64 rewritten for use in URLs: 32 bytes encode to 44 characters ending in one '=',
// which is dropped to leave the 43 of PKCE_TEXT_LENGTH.
std::string Base64Url(const unsigned char* data, size_t size) {
  std::string text = Base64Encode(data, size);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return text;
}

static bool RandomText(char* out) {
  unsigned char bytes[32];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    out[0] = '\0';
    return false;
  }
  std::string text = Base64Url(bytes, sizeof bytes);
  SecureZeroMemory(bytes, sizeof bytes);
  // Takes the 43 characters and the terminator, so it relies on the input being exactly 32 bytes.
  memcpy(out, text.c_str(), PKCE_TEXT_LENGTH + 1);
  SecureZeroMemory(text.data(), text.size());
  return true;
}

bool MakeCodeVerifier(char* out) { return RandomText(out); }
bool MakeSignInState(char* out) { return RandomText(out); }

bool MakeCodeChallenge(const char* verifier, char* out) {
  out[0] = '\0';
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  unsigned char digest[32];
  // S256 hashes the verifier's characters as sent, without the terminator, not the random bytes
  // behind them.
  NTSTATUS status = BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(verifier)),
                               static_cast<ULONG>(strlen(verifier)), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(sha256, 0);
  if (!BCRYPT_SUCCESS(status)) return false;
  // The temporary string lives until the end of this statement, long enough for the copy.
  memcpy(out, Base64Url(digest, sizeof digest).c_str(), PKCE_TEXT_LENGTH + 1);
  return true;
}
