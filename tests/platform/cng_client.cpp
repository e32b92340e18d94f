// Opening, hashing and closing as one call each, and two draws of the generator.
#include "cng_client.h"

#include <cstdio>
#include <cstring>

#include "win32.h"

// Wraps the CNG calls so that a test compares one plain value: a hex text, a status or a truth
// value. Each algorithm handle is opened and closed within the same call, so nothing is shared
// between calls.
std::string Sha256Hex(const std::string& text) {
  BCRYPT_ALG_HANDLE sha = NULL;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, NULL, 0))) return "";
  std::string input = text + '\0';  // a valid pointer for the empty text too
  unsigned char digest[32];
  // The length is that of text, not of input, so the added terminator is not hashed.
  NTSTATUS status = BCryptHash(sha, NULL, 0, (PUCHAR)&input[0], (ULONG)text.size(), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(sha, 0);
  if (!BCRYPT_SUCCESS(status)) return "";
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

unsigned long OpenStatus(const wchar_t* algorithm, bool* nullOnFailure) {
  // The handle starts as a non-null value, so a null after a failure shows that the call itself
  // cleared it.
  BCRYPT_ALG_HANDLE handle = (BCRYPT_ALG_HANDLE)1;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, algorithm, NULL, 0);
  if (BCRYPT_SUCCESS(status)) BCryptCloseAlgorithmProvider(handle, 0);
  *nullOnFailure = BCRYPT_SUCCESS(status) || handle == NULL;
  // NTSTATUS is signed; where unsigned long has 64 bits, 0xC0000225 would otherwise come out as
  // 0xFFFFFFFFC0000225.
  return (unsigned long)status & 0xFFFFFFFFul;
}

bool RandomDiffers() {
  unsigned char first[32], second[32], zero[32] = {0};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, first, sizeof first, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ||
      !BCRYPT_SUCCESS(BCryptGenRandom(NULL, second, sizeof second, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  return memcmp(first, second, sizeof first) != 0 && memcmp(first, zero, sizeof zero) != 0;
}
