// BCryptGenRandom and SHA-256 over libsodium: its generator is the kernel's, its hash the standard one.
#include <sodium.h>

#include <cwchar>

#include "win32_decls.h"

namespace {

bool Ready() {
  // The static runs sodium_init once, even with concurrent first callers, and keeps the result, so
  // a failure lasts for the whole process. It returns 1 when the library was already initialised,
  // hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The one algorithm object there is; its address is the handle.
struct Sha256Provider {
} sha256;

}  // namespace

namespace w32 {

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length, ULONG flags) {
  // A null buffer passes with length 0. Ready() comes last, so rejected arguments never initialise
  // libsodium.
  if (algorithm != nullptr || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (buffer == nullptr && length != 0) ||
      !Ready()) {
    return STATUS_INVALID_PARAMETER;
  }
  randombytes_buf(buffer, length);
  return STATUS_SUCCESS;
}

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags) {
  if (algorithm == nullptr) return STATUS_INVALID_PARAMETER;
  *algorithm = nullptr;
  // The handle is already null here, so each failure from this point leaves the caller with a null
  // one.
  if (algorithmId == nullptr || implementation != nullptr || flags != 0) return STATUS_INVALID_PARAMETER;
  if (std::wcscmp(algorithmId, BCRYPT_SHA256_ALGORITHM) != 0) return STATUS_NOT_FOUND;
  if (!Ready()) return STATUS_INVALID_PARAMETER;
  *algorithm = &sha256;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretLength, PUCHAR input, ULONG inputLength,
                    PUCHAR output, ULONG outputLength) {
  // The output must be exactly 32 bytes, and a secret is refused because the hash is unkeyed.
  if (algorithm != &sha256 || secret != nullptr || secretLength != 0 || (input == nullptr && inputLength != 0) ||
      output == nullptr || outputLength != crypto_hash_sha256_BYTES) {
    return STATUS_INVALID_PARAMETER;
  }
  // Stands in for a null input of length 0, giving the hash a valid pointer from which it reads
  // nothing.
  static const unsigned char kNothing = 0;
  crypto_hash_sha256(output, input != nullptr ? input : &kNothing, inputLength);
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
  // The handle is a static object without a count, so closing frees nothing.
  if (algorithm != &sha256 || flags != 0) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

}  // namespace w32
