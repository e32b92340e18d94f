// Test helper: WAV files assembled chunk by chunk, so each test can damage exactly one part.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform_tests {

using Bytes = std::vector<uint8_t>;

inline void PutLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// id, the size field (the body's length unless told), the body and its pad byte when odd.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t claimedSize = -1) {
  Bytes out(id, id + 4);
  PutLe(out, claimedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimedSize), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
  return out;
}

inline Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes content{'W', 'A', 'V', 'E'};
  for (const Bytes& chunk : chunks) content.insert(content.end(), chunk.begin(), chunk.end());
  Bytes out{'R', 'I', 'F', 'F'};
  PutLe(out, static_cast<uint32_t>(content.size()), 4);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes body;
  uint32_t align = channels * (bits / 8u);
  PutLe(body, tag, 2);
  PutLe(body, channels, 2);
  PutLe(body, rate, 4);
  PutLe(body, rate * align, 4);
  PutLe(body, align, 2);
  PutLe(body, bits, 2);
  return body;
}

// WAVE_FORMAT_EXTENSIBLE with the given subformat tag (1 = PCM, 3 = float) in the standard GUID.
inline Bytes ExtensibleFmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subformat) {
  Bytes body = FmtBody(0xFFFE, channels, rate, bits);
  PutLe(body, 22, 2);    // cbSize
  PutLe(body, bits, 2);  // valid bits
  PutLe(body, 0, 4);     // channel mask
  PutLe(body, subformat, 2);
  for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
    body.push_back(b);
  }
  return body;
}

inline Bytes Silence(size_t bytes) { return Bytes(bytes, 0); }

// 16-bit mono at 8000 Hz lasting the given milliseconds.
inline Bytes PcmWav(int milliseconds) {
  return Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Silence(8000u * 2 * milliseconds / 1000))});
}

}  // namespace platform_tests
