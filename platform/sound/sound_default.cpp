// The built-in default sound: a short tone generated in memory.
#include "sound/sound_default.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace layer {
namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 0.15;
constexpr double kPitch = 880.0;
constexpr double kFadeSeconds = 0.01;  // soft edges, so the tone does not click
constexpr double kAmplitude = 0.3 * 32767;

std::vector<uint8_t> MakeTone() {
  // With these constants the tone has 6615 frames and the fade 441; each frame is one 16-bit mono
  // sample, so the buffer takes 13230 bytes.
  const size_t frames = static_cast<size_t>(kRate * kSeconds);
  const size_t fade = static_cast<size_t>(kRate * kFadeSeconds);
  std::vector<uint8_t> bytes(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate;
    // The smallest of the three factors wins: the gain climbs from 0 at frame 0 to 1 at frame 441,
    // then falls back to 0 at frame 6614.
    double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - 1 - i) / fade});
    auto sample = static_cast<int16_t>(std::lround(kAmplitude * edge * std::sin(2 * M_PI * kPitch * t)));
    bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  return bytes;
}

}  // namespace

const WavInfo& DefaultSound() {
  // Declared before info, which keeps a pointer into this vector's storage.
  static const std::vector<uint8_t> samples = MakeTone();
  static const WavInfo info{1, kRate, 16, samples.data(), samples.size()};
  return info;
}

}  // namespace layer
