// The machine's network as the program follows it: a check when a way out appears or changes, the
// open session's end when its way goes, and whether a failed check had any way to its server.
#pragma once
#include "win32.h"

// At creation and destruction of the main window.
void StartNetworkWatch(HWND hwnd);
void StopNetworkWatch();
// Handler of WM_NETWORKCHANGE.
bool OnNetworkChange();
// Handler of ID_TIMER_NETWORK: the changes have been quiet for NETWORK_QUIET_MS.
void OnNetworkQuiet();
// Whether a packet to address (or, with none, anywhere) has a usable route now.
bool NetworkUsableFor(const ADDRINFOA* address);
