// Playing PCM through the desktop's sound server (PulseAudio protocol; PipeWire serves it too).
#pragma once
#include "sound/wav_reader.h"

namespace layer {

// True when the sample format is one the sound server protocol can carry.
bool SoundServerCanPlay(const WavInfo& sound);

// Plays the samples to their end and returns when the server reports them played.
// Never starts a server. Returns false at once when none can be reached; true when
// one was reached, even if the stream then failed.
bool PlayThroughSoundServer(const WavInfo& sound);

}  // namespace layer
