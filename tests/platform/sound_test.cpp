// PlaySoundA against a private sound server: plays to the end, falls back to the default sound, and
// returns at once without a server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "pulse_server.h"
#include "scratch_dir.h"
#include "testing.h"
#include "wav_builder.h"
#include "win32.h"

namespace platform_tests {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultSoundMs = 150;
// What a server may add to a sound's length: connecting, buffering, draining.
constexpr int kServerOverheadMs = 250;

int64_t MillisecondsToPlay(const std::string& file, BOOL* result) {
  auto start = Clock::now();
  *result = PlaySoundA(file.c_str(), nullptr, SND_FILENAME);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct PlayCase {
  const char* name;
  std::optional<Bytes> file;  // nullopt: no such file
  int soundMs;
};

// A started server, and the client's environment pointing at it.
class PlaySoundTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool started = server_.Start(&why);
    if (!started && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
    ASSERT_TRUE(started) << why;
    address_.emplace("PULSE_SERVER", server_.Address());
    // The client library reads its settings and cookie under HOME; keep it away from the real one.
    home_.emplace("HOME", server_.Folder().Path());
    config_.emplace("XDG_CONFIG_HOME", server_.Folder() / ".config");
  }

  PulseServer server_;
  std::optional<ScopedEnv> address_, home_, config_;
  ScratchDir files_;
};

// One server for the whole table: it takes a while to become ready.
TEST_F(PlaySoundTest, PlaysToTheEndBeforeReturning) {
  const PlayCase cases[] = {
      {"Pcm16Mono300ms", PcmWav(300), 300},
      {"Pcm24Stereo200ms", Riff({Chunk("fmt ", FmtBody(1, 2, 48000, 24)), Chunk("data", Silence(48000 * 6 / 5))}), 200},
      {"ExtensiblePcm8Quad250ms",
       Riff({Chunk("fmt ", ExtensibleFmtBody(4, 11025, 8, 1)), Chunk("data", Silence(11025 * 4 / 4))}), 250},
      {"MissingFileGivesDefault", std::nullopt, kDefaultSoundMs},
      {"FloatGivesDefault", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 32)), Chunk("data", Silence(32000))}),
       kDefaultSoundMs},
      {"DamagedGivesDefault", Bytes{'R', 'I', 'F', 'F', 1, 2}, kDefaultSoundMs},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = files_ / (std::string(c.name) + ".wav");
    if (c.file) files_.Write(std::string(c.name) + ".wav", std::string(c.file->begin(), c.file->end()));
    platform_testing::ClearPlayedSounds();
    BOOL result;
    int64_t ms = MillisecondsToPlay(file, &result);
    EXPECT_EQ(result, TRUE);
    EXPECT_GE(ms, c.soundMs - 10);
    EXPECT_LE(ms, c.soundMs + kServerOverheadMs);
    EXPECT_EQ(platform_testing::PlayedSounds(), std::vector<std::string>{file});
  }
}

TEST_F(PlaySoundTest, ServerDyingMidSoundEndsIt) {
  // Default SIGPIPE action, as in a process that never ignored it: a write to the dead server must not kill us.
  struct sigaction fallback {
  }, old{};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fallback, &old);
  Bytes wav = PcmWav(3000);
  std::string file = files_.Write("long.wav", std::string(wav.begin(), wav.end()));
  std::thread crasher([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the sound
    server_.Crash();
  });
  BOOL result;
  int64_t ms = MillisecondsToPlay(file, &result);
  crasher.join();
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(result, TRUE);
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 1000);
}

TEST(PlaySoundWithoutServer, ReturnsAtOnce) {
  ScratchDir dir;
  ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-such-socket"));
  ScopedEnv home("HOME", dir.Path());
  ScopedEnv config("XDG_CONFIG_HOME", dir / ".config");
  std::string file = dir.Write("alert.wav", [] {
    Bytes wav = PcmWav(300);
    return std::string(wav.begin(), wav.end());
  }());
  std::string fifo = dir / "fifo.wav";  // opening it for reading would wait for a writer
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> names = {file, dir / "missing.wav", fifo};
  platform_testing::ClearPlayedSounds();
  for (const std::string& name : names) {
    BOOL result;
    EXPECT_LT(MillisecondsToPlay(name, &result), 100) << name;
    EXPECT_EQ(result, FALSE) << name;
  }
  EXPECT_EQ(platform_testing::PlayedSounds(), names);
}

}  // namespace
}  // namespace platform_tests
