// The mail check: its start, the socket event router and the session's two operations.
#pragma once
#include "win32.h"

// Handler of IDM_CHECK_NOW: opens a session to the server in the settings.
void StartCheck();
// Handler of WM_SOCKET; returns whether it took the message.
bool OnSocket(WPARAM wParam, LPARAM lParam);
void OnFDConnect(int error);
void OnFDClose(int error);
// Sends one complete command line on the session socket; the password never reaches the log.
void SendCommand(const char* text);
// Closes the session socket if there is one; no session and step 0 afterwards.
void EndSession();
