// Parsing of RIFF/WAVE files holding integer PCM, as a pure function over bytes.
#include "sound/wav_reader.h"

#include <cstring>

namespace layer {
namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kFmtSize = 16;
constexpr size_t kFmtExtensibleSize = 40;
// The PCM subformat GUID after its first two bytes (which hold the format tag).
constexpr uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Fills info as it goes, so the fields may be set even when it returns false; ParseWav passes a
// local one and drops it on failure.
bool ParseFmt(const uint8_t* body, size_t size, WavInfo* info) {
  if (size < kFmtSize) return false;
  uint16_t tag = Le16(body);
  if (tag == kFormatExtensible) {
    if (size < kFmtExtensibleSize) return false;
    // The subformat GUID starts at byte 24; its first two bytes hold the real format tag and the
    // other 14 must match the fixed tail.
    const uint8_t* guid = body + 24;
    if (Le16(guid) != kFormatPcm || std::memcmp(guid + 2, kPcmGuidTail, sizeof kPcmGuidTail) != 0) return false;
  } else if (tag != kFormatPcm) {
    return false;
  }
  info->channels = Le16(body + 2);
  info->sampleRate = Le32(body + 4);
  uint16_t blockAlign = Le16(body + 12);
  info->bitsPerSample = Le16(body + 14);
  uint16_t bits = info->bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (info->channels == 0 || info->sampleRate == 0) return false;
  // Frames must be tightly packed: 16-bit stereo needs a block align of 4.
  return blockAlign == static_cast<uint32_t>(info->channels) * (bits / 8);
}

}  // namespace

// Walks the chunks up to the first data chunk and writes out only on success. The length in the
// RIFF header is not consulted; size alone sets the bounds.
bool ParseWav(const uint8_t* data, size_t size, WavInfo* out) {
  if (data == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return false;
  }
  WavInfo info;
  bool haveFmt = false;
  size_t pos = 12;
  // pos never passes size, so this unsigned subtraction cannot wrap.
  while (size - pos >= 8) {
    const uint8_t* header = data + pos;
    size_t chunkSize = Le32(header + 4);
    size_t remaining = size - pos - 8;
    const uint8_t* body = header + 8;
    if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFmt) return false;
      size_t frame = static_cast<size_t>(info.channels) * (info.bitsPerSample / 8);
      size_t bytes = chunkSize < remaining ? chunkSize : remaining;
      info.samples = body;
      // Drops a trailing partial frame: 10 bytes of 4-byte frames become 8. ParseFmt has refused
      // zero channels and odd bit depths, so frame is not 0.
      info.sampleBytes = bytes - bytes % frame;
      *out = info;
      return true;
    }
    if (chunkSize > remaining) return false;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (haveFmt || !ParseFmt(body, chunkSize, &info)) return false;
      haveFmt = true;
    }
    // Chunks are padded to an even length; a missing pad byte at the very end is tolerated.
    size_t padded = chunkSize + (chunkSize & 1);
    // A 5-byte chunk advances pos by 14: 8 for the header, 5 for the body and 1 for the pad.
    pos += 8 + (padded < remaining ? padded : remaining);
  }
  return false;
}

}  // namespace layer
