// The server name's look-up, off the loop's thread.
#pragma once
#include "check/session.h"
#include "win32.h"

// Looks up the session's POPAddress: a numeric address (IPv4, or IPv6 with or without brackets) at
// once, a name on a thread of its own whose answer arrives as WM_LOOKUP.
void LookUpServer(Session* s);
// The session's POPAddress as the network knows the host: an IPv6 address without the brackets it
// may be written in.
void ServerHostName(const Session* s, char* name, size_t size);
// Whether name is a numeric address (IPv4, or IPv6 without brackets) rather than a name.
int IsNumericAddress(const char* name);
// Handler of WM_LOOKUP: connects with the answer, or drops it when its check is over.
bool OnLookup(WPARAM serial, LPARAM lookup);
