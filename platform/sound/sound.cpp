// PlaySoundA: SND_FILENAME only, always synchronous; WAV files through the desktop's sound server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "internal.h"
#include "sound/sound_default.h"
#include "sound/sound_server.h"
#include "sound/wav_reader.h"

namespace layer {
namespace {

// Far beyond any alert sound; a larger file plays the default sound rather than filling memory.
constexpr off_t kMaxSoundFileBytes = 64 << 20;

bool ReadSoundFile(const char* name, std::vector<uint8_t>* bytes) {
  // Non-blocking, so that a FIFO given as a sound file cannot hang us in open.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxSoundFileBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes->resize(got);  // a file that shrank meanwhile is parsed as what was read
  }
  close(fd);
  return ok;
}

}  // namespace
}  // namespace layer

w32::BOOL w32::PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  // A null name asks to stop the sound playing; ours are synchronous, so none is.
  if (sound == nullptr) return TRUE;
  layer::RecordPlayedSound(sound);
  std::vector<uint8_t> bytes;
  layer::WavInfo wav;
  bool playable = (flags & SND_FILENAME) != 0 && layer::ReadSoundFile(sound, &bytes) &&
                  layer::ParseWav(bytes.data(), bytes.size(), &wav) && layer::SoundServerCanPlay(wav);
  if (!playable) {
    if ((flags & SND_NODEFAULT) != 0) return FALSE;
    wav = layer::DefaultSound();
  }
  return layer::PlayThroughSoundServer(wav) ? TRUE : FALSE;
}
