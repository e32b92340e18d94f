// The built-in default sound, played when a named sound cannot be.
#pragma once
#include "sound/wav_reader.h"

namespace layer {

// A short tone generated on first use; the samples live for the whole process.
const WavInfo& DefaultSound();

}  // namespace layer
