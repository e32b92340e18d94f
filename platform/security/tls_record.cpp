// The record frame: content type 20 to 24, version 3.x, a length within the protocol's bound.
#include "security/tls_record.h"

namespace layer {

// Measures the record at the start of the bytes without consuming or changing them, so a caller
// can repeat the call as more arrive.
TlsRecordFrame ReadTlsRecordFrame(const uint8_t* data, size_t size) {
  // With 3 bytes in hand, 2 are missing. From 5 bytes on, this frame is not returned as
  // incomplete.
  TlsRecordFrame frame{TlsRecordFrame::kIncomplete, 0, kTlsRecordHeaderBytes - size, 0};
  if (size >= 1 && (data[0] < 20 || data[0] > 24)) frame.kind = TlsRecordFrame::kMalformed;
  if (size >= 2 && data[1] != 3) frame.kind = TlsRecordFrame::kMalformed;
  if (frame.kind == TlsRecordFrame::kMalformed || size < kTlsRecordHeaderBytes) return frame;
  size_t body = (size_t(data[3]) << 8) | data[4];
  if (body == 0 || body > kTlsMaxCiphertextBytes) return {TlsRecordFrame::kMalformed, 0, 0, 0};
  size_t length = kTlsRecordHeaderBytes + body;
  // Length bytes 1 and 44 give a body of 300, so 100 bytes in hand leave 205 missing.
  if (size < length) return {TlsRecordFrame::kIncomplete, 0, length - size, 0};
  return {TlsRecordFrame::kComplete, length, 0, data[0]};
}

}  // namespace layer
