// The server name's look-up, off the loop's thread.
#pragma once
#include "win32.h"

// Looks up POPAddress: a numeric address (IPv4, or IPv6 with or without brackets) at once,
// a name on a thread of its own whose answer arrives as WM_LOOKUP.
void LookUpServer();
// Handler of WM_LOOKUP: connects with the answer, or drops it when its check is over.
bool OnLookup(WPARAM serial, LPARAM lookup);
