// The CNG subset: random bytes from the system's generator and SHA-256.
#pragma once
#include "base.h"

namespace w32 {

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;
typedef BYTE* PUCHAR;

#define STATUS_SUCCESS ((w32::NTSTATUS)0x00000000L)
#define STATUS_INVALID_PARAMETER ((w32::NTSTATUS)0xC000000DL)
#define STATUS_NOT_FOUND ((w32::NTSTATUS)0xC0000225L)
#define BCRYPT_SUCCESS(status) (((w32::NTSTATUS)(status)) >= 0)
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002
#define BCRYPT_SHA256_ALGORITHM L"SHA256"

// algorithm nullptr with BCRYPT_USE_SYSTEM_PREFERRED_RNG only.
NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length, ULONG flags);
// BCRYPT_SHA256_ALGORITHM only; implementation nullptr, flags 0.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags);
// A one-shot digest; secret nullptr (no HMAC); outputLength 32.
NTSTATUS BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretLength, PUCHAR input,
                    ULONG inputLength, PUCHAR output, ULONG outputLength);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);

}  // namespace w32
