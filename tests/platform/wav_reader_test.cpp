// ParseWav over well-formed, foreign and damaged files.
#include "sound/wav_reader.h"

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "wav_builder.h"

namespace platform_tests {
namespace {

// Runs ParseWav over files built in memory and checks both its verdict and the format it reports.
// Each table row pairs the bytes with the expected result; the parameterised test compares the
// verdict first and goes on to the fields only for rows that parse, so rejected rows leave theirs
// at zero. A second test cuts one good file at each possible length and checks that whatever is
// accepted stays inside the shortened buffer.
struct WavCase {
  const char* name;
  Bytes file;
  bool parses;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  size_t sampleBytes = 0;
};
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so the table can cut the same source file more than once. The size must
// not exceed the length, or resize would append zeros instead.
Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<WavCase> Cases() {
  // 444 bytes in all: 12 of RIFF header, 8 + 16 of format chunk, 8 + 400 of data. A cut at 10 ends
  // inside the WAVE mark; a cut at 12 + 8 + 10 leaves 10 of the 16 format bytes.
  Bytes stereo16 = Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Silence(400))});
  // An overlong size is forgiven only in the data chunk: there the samples are clipped to the file
  // and to whole frames, so 401 bytes and a pad at 4 bytes a frame give 400. The same claim in the
  // format chunk fails the file.
  return {
      {"Pcm8Mono", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", Silence(101))}), true, 1, 8000, 8, 101},
      {"Pcm16Stereo", stereo16, true, 2, 44100, 16, 400},
      {"Pcm24Stereo", Riff({Chunk("fmt ", FmtBody(1, 2, 48000, 24)), Chunk("data", Silence(60))}), true, 2, 48000, 24,
       60},
      {"ExtensiblePcm32Quad", Riff({Chunk("fmt ", ExtensibleFmtBody(4, 96000, 32, 1)), Chunk("data", Silence(64))}),
       true, 4, 96000, 32, 64},
      {"ExtensibleFloat", Riff({Chunk("fmt ", ExtensibleFmtBody(2, 44100, 32, 3)), Chunk("data", Silence(64))}), false},
      {"IeeeFloat", Riff({Chunk("fmt ", FmtBody(3, 1, 44100, 32)), Chunk("data", Silence(64))}), false},
      {"Mpeg3", Riff({Chunk("fmt ", FmtBody(0x55, 1, 44100, 16)), Chunk("data", Silence(64))}), false},
      {"UnknownChunksSkipped",
       Riff({Chunk("LIST", Silence(10)), Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("fact", Silence(4)),
             Chunk("data", Silence(20))}),
       true, 1, 8000, 16, 20},
      {"OddChunkPadded",
       Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("note", Silence(3)), Chunk("data", Silence(5))}), true, 1,
       8000, 8, 5},
      {"DataClaimsMoreThanFile", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Silence(401), 100000)}),
       true, 2, 44100, 16, 400},
      {"ZeroLengthData", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", {})}), true, 1, 8000, 16, 0},
      {"ZeroLengthFile", {}, false},
      {"TruncatedHeader", Truncated(stereo16, 10), false},
      {"TruncatedFmt", Truncated(stereo16, 12 + 8 + 10), false},
      {"NoDataChunk", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16))}), false},
      {"DataBeforeFmt", Riff({Chunk("data", Silence(20)), Chunk("fmt ", FmtBody(1, 1, 8000, 16))}), false},
      {"ChunkClaimsMoreThanFile", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16), 1000), Chunk("data", Silence(20))}),
       false},
      {"NotRiff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {"TwelveBitSamples", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 12)), Chunk("data", Silence(20))}), false},
      {"NoChannels", Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 16)), Chunk("data", Silence(20))}), false},
  };
}

class ParseWavTest : public testing::TestWithParam<WavCase> {};

TEST_P(ParseWavTest, ReadsFormatAndSamples) {
  const WavCase& c = GetParam();
  layer::WavInfo info;
  ASSERT_EQ(layer::ParseWav(c.file.data(), c.file.size(), &info), c.parses);
  if (!c.parses) return;
  EXPECT_EQ(info.channels, c.channels);
  EXPECT_EQ(info.sampleRate, c.rate);
  EXPECT_EQ(info.bitsPerSample, c.bits);
  EXPECT_EQ(info.sampleBytes, c.sampleBytes);
  // The samples are a pointer into the caller's buffer, so their end must not pass the end of the
  // file's bytes.
  EXPECT_LE(info.samples + info.sampleBytes, c.file.data() + c.file.size());
}

INSTANTIATE_TEST_SUITE_P(Files, ParseWavTest, testing::ValuesIn(Cases()), test_support::CaseName());

TEST(ParseWavPrefixes, EveryPrefixStaysInsideItsBuffer) {
  // 120 bytes, with the data starting at offset 80. The 3-byte chunk in front brings a pad byte
  // into the range of cuts.
  Bytes file =
      Riff({Chunk("LIST", Silence(3)), Chunk("fmt ", ExtensibleFmtBody(2, 8000, 16, 1)), Chunk("data", Silence(40))});
  for (size_t size = 0; size <= file.size(); ++size) {
    // A vector of its own for each length, so that the bytes after the cut are not simply the rest
    // of the file.
    Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    layer::WavInfo info;
    // A prefix may be refused or accepted; only an accepted one has samples to check.
    if (layer::ParseWav(prefix.data(), prefix.size(), &info)) {
      EXPECT_LE(info.samples + info.sampleBytes, prefix.data() + prefix.size()) << "prefix of " << size;
      // Two channels of 16 bits make a 4-byte frame. A prefix of 87 bytes holds 7 data bytes, of
      // which only 4 may be reported.
      EXPECT_EQ(info.sampleBytes % 4, 0u) << "prefix of " << size;
    }
  }
}

}  // namespace
}  // namespace platform_tests
