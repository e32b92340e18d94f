// Parsing of RIFF/WAVE files holding integer PCM, as a pure function over bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace layer {

// The format and samples of a PCM WAV; samples points into the parsed buffer.
struct WavInfo {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;  // container size: 8 (unsigned), 16, 24 or 32 (signed, little-endian)
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;  // whole frames only
};

// True for a well-formed WAV with format 1 (PCM) or an extensible format whose
// subformat is PCM. Never reads outside [data, data + size). A data chunk that
// claims more than the file holds is cut to what is there.
bool ParseWav(const uint8_t* data, size_t size, WavInfo* out);

}  // namespace layer
