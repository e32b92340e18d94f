// The WAV reader on any file's bytes: never outside them, whole frames only.
#include "fuzz_support.h"
#include "sound/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  layer::WavInfo info;
  if (!layer::ParseWav(data, size, &info)) return 0;
  FUZZ_CHECK(info.channels > 0 && info.sampleRate > 0);
  size_t frame = static_cast<size_t>(info.channels) * (info.bitsPerSample / 8);
  FUZZ_CHECK(frame > 0 && info.sampleBytes % frame == 0);
  FUZZ_CHECK(info.samples >= data && info.samples + info.sampleBytes <= data + size);
  // Touch every sample byte, as playback does, so that the sanitizer sees any overrun.
  unsigned sum = 0;
  for (size_t i = 0; i < info.sampleBytes; ++i) sum += info.samples[i];
  return static_cast<int>(sum & 0);
}
