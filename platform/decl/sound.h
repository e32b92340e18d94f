// Multimedia sound: playing a wave file.
#pragma once
#include "base.h"

namespace w32 {

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

}  // namespace w32

#define SND_SYNC 0x0000
#define SND_NODEFAULT 0x0002
#define SND_FILENAME 0x00020000L
