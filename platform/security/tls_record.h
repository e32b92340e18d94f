// Where one TLS record ends in a run of received bytes: the frame SSPI hands out one at a time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace layer {

constexpr size_t kTlsRecordHeaderBytes = 5;
// The largest ciphertext a peer may send in one record (TLS 1.2's bound, which covers 1.3's).
constexpr size_t kTlsMaxCiphertextBytes = 16384 + 2048;

struct TlsRecordFrame {
  enum Kind { kComplete, kIncomplete, kMalformed };
  Kind kind;
  size_t length;   // kComplete: the whole record, header included
  size_t missing;  // kIncomplete: bytes still needed (at least 1; the header's first when unknown)
  uint8_t type;    // kComplete: the content type
};

// Rejects as early as the bytes allow: a content type or version that no TLS peer sends is
// malformed before the header is whole, so a server speaking plain text fails at once.
TlsRecordFrame ReadTlsRecordFrame(const uint8_t* data, size_t size);

}  // namespace layer
