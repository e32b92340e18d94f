// Writes into a folder the user cannot write: moved to a per-user store, as Windows does
// for programs installed where their users may not write.
#pragma once
#include "base.h"

namespace w32 {

// Rewrites path in place when its folder cannot be written by this user:
// ${XDG_STATE_HOME:-$HOME/.local/state}/Tindrell/<file name>, the folder created. Unchanged
// otherwise, or when the new path does not fit the capacity.
void RedirectUnwritablePath(char* path, DWORD capacity);

}  // namespace w32
