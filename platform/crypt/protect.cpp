// CryptProtectData, CryptUnprotectData and LocalFree for their output: secretbox sealing under
// a per-user, per-machine key (protect_key.h). Descriptions are not kept; prompts are never shown.
// A failure sets the last error: NTE_BAD_KEY_STATE while the keyring that holds the key is locked,
// ERROR_INVALID_DATA otherwise.
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "crypt/protect_key.h"
#include "win32_decls.h"

namespace layer {
namespace {

using w32::DATA_BLOB;

// Blob: magic and version, nonce, then the secretbox (MAC and ciphertext).
constexpr uint8_t kMagic[4] = {'T', 'd', 'p', 1};
constexpr size_t kHeaderBytes = sizeof kMagic + crypto_secretbox_NONCEBYTES;
// 4 magic bytes, a 24-byte nonce and a 16-byte MAC make 44, so 10 bytes of data seal into a
// 54-byte blob.
constexpr size_t kOverheadBytes = kHeaderBytes + crypto_secretbox_MACBYTES;

bool SodiumReady() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// An empty blob may have a null pointer; a null pointer with a nonzero count is refused.
bool BlobReadable(const DATA_BLOB* blob) { return blob != nullptr && (blob->cbData == 0 || blob->pbData != nullptr); }

// Never empty, so that a successful call always hands out memory for LocalFree.
uint8_t* AllocateOutput(size_t size) { return static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)); }

// The destructor wipes the key on every way out of the calling function, early failures included.
struct SealingKey {
  uint8_t bytes[kProtectKeyBytes];
  ~SealingKey() { sodium_memzero(bytes, sizeof bytes); }
};

// A locked keyring says so through the last error, so that the caller does not take it for a lost key.
bool LoadKey(KeyFileUse use, const DATA_BLOB* entropy, SealingKey* key) {
  if (entropy != nullptr && !BlobReadable(entropy)) return false;
  const KeyLoad load = LoadSealingKey(use, entropy != nullptr ? entropy->pbData : nullptr,
                                      entropy != nullptr ? entropy->cbData : 0, key->bytes);
  if (load == KeyLoad::kLocked) w32::SetLastError(static_cast<w32::DWORD>(NTE_BAD_KEY_STATE));
  return load == KeyLoad::kLoaded;
}

}  // namespace
}  // namespace layer

w32::BOOL w32::CryptProtectData(DATA_BLOB* in, LPCWSTR, DATA_BLOB* entropy, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                DATA_BLOB* out) {
  using namespace layer;
  SetLastError(ERROR_INVALID_DATA);
  if (!BlobReadable(in) || out == nullptr || in->cbData > UINT32_MAX - kOverheadBytes || !SodiumReady()) return FALSE;
  SealingKey key;
  if (!LoadKey(KeyFileUse::kCreateOrRepair, entropy, &key)) return FALSE;
  size_t size = kOverheadBytes + in->cbData;
  uint8_t* blob = AllocateOutput(size);
  if (blob == nullptr) return FALSE;
  std::memcpy(blob, kMagic, sizeof kMagic);
  uint8_t* nonce = blob + sizeof kMagic;
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(blob + kHeaderBytes, in->pbData, in->cbData, nonce, key.bytes);
  out->pbData = blob;
  out->cbData = static_cast<DWORD>(size);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

w32::BOOL w32::CryptUnprotectData(DATA_BLOB* in, wchar_t** description, DATA_BLOB* entropy, PVOID,
                                  CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* out) {
  using namespace layer;
  SetLastError(ERROR_INVALID_DATA);
  if (description != nullptr) *description = nullptr;
  if (!BlobReadable(in) || out == nullptr || in->cbData < kOverheadBytes ||
      std::memcmp(in->pbData, kMagic, sizeof kMagic) != 0 || !SodiumReady()) {
    return FALSE;
  }
  SealingKey key;
  if (!LoadKey(KeyFileUse::kExisting, entropy, &key)) return FALSE;
  size_t size = in->cbData - kOverheadBytes;
  uint8_t* plain = AllocateOutput(size);
  if (plain == nullptr) return FALSE;
  const uint8_t* nonce = in->pbData + sizeof kMagic;
  if (crypto_secretbox_open_easy(plain, in->pbData + kHeaderBytes, in->cbData - kHeaderBytes, nonce, key.bytes) != 0) {
    std::free(plain);
    return FALSE;
  }
  out->pbData = plain;
  out->cbData = static_cast<DWORD>(size);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Frees what AllocateOutput got from malloc. Null is accepted, and the null result means success
// in Win32.
w32::HLOCAL w32::LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
