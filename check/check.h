// The mail check: its start, the socket event router, the deadline and the session's operations.
#pragma once
#include "win32.h"

// Handler of IDM_CHECK_NOW: opens a session to the server in the settings.
void StartCheck();
// Handler of WM_SOCKET; returns whether it took the message.
bool OnSocket(WPARAM wParam, LPARAM lParam);
void OnFDConnect(int error);
void OnFDClose(int error);
// Handler of ID_TIMER_DEADLINE: a check that has not reached its result by now has failed.
void OnCheckDeadline();
// Connects to App.Address; the outcome comes as FD_CONNECT.
void ConnectServerAddress();
// The address being tried failed at this step: on to the next one, or the check fails with it.
void AddressFailed(const char* what);
// Starts TLS on the session socket: at connect for SSL/TLS, after the "+OK" to STLS for STARTTLS.
void StartSecureSession();
// Handler of a read event while the secure channel is open.
void OnSecureRead(SOCKET socket);
// Sends one complete command line on the session socket; the password never reaches the log.
void SendCommand(const char* text);
// Closes the session socket if there is one; no session, step 0, no look-up and no deadline afterwards.
void EndSession();
// Ends the check and reports the failed step with the socket library's last error.
void FailCheck(const char* what);
// Ends the check and reports a failure that carries its own text.
void FailCheckWithText(const char* text);
