// The mail check: its start, the socket event router, the deadline and each session's operations.
#pragma once
#include "check/session.h"
#include "win32.h"

// The idle face's tip while no account names a server.
#define NO_SERVER_TIP "Tindrell - no mail server set; right-click for Settings"
// Handler of IDM_CHECK_NOW: opens every account's session at once; with no server set anywhere,
// none, and the idle face says so.
void StartCheck();
// Whether any account names a server to check.
bool AnyServerSet();
// Opens one account's session to its server.
void StartSession(Session* s);
// The session's connection, once nothing (an access token's refresh) holds it back.
void ConnectSession(Session* s);
// Handler of WM_SOCKET; returns whether it took the message.
bool OnSocket(WPARAM wParam, LPARAM lParam);
void OnFDConnect(Session* s, int error);
void OnFDClose(Session* s, int error);
// Handler of a session's deadline timer; returns whether the timer was one.
bool OnDeadlineTimer(UINT_PTR timerId);
// A check that has not reached its result by its deadline has failed.
void OnCheckDeadline(Session* s);
// Connects to s->Address; the outcome comes as FD_CONNECT.
void ConnectServerAddress(Session* s);
// The address being tried failed at this step: on to the next one, or the check fails with it.
void AddressFailed(Session* s, const char* what);
// Starts TLS on the session socket: at connect for SSL/TLS, after the "+OK" to STLS for STARTTLS.
void StartSecureSession(Session* s);
// Handler of a read event while the secure channel is open.
void OnSecureRead(Session* s);
// Sends one complete command line on the session socket; the password never reaches the log.
void SendCommand(Session* s, const char* text);
// Sends length bytes of a command, the log showing logged in their place.
void SendLogged(Session* s, const char* text, int length, const char* logged);
// The session's deadline runs from now; and stops.
void ArmDeadline(Session* s);
void DisarmDeadline(Session* s);
// Whether the result is shown and only the server's goodbye is missing.
bool OnlyGoodbyeLeft(const Session* s);
// The received bytes of the session, to its protocol's dialogue.
void SessionReceived(Session* s, const char* bytes, int length);
// After the Settings changed: the sessions that idle, or wait to reconnect, start again with them.
void RestartIdlingSessions();
// Closes the session socket if there is one; no connection, step 0, no look-up and no deadline afterwards.
void EndSession(Session* s);
// Whether any session's dialogue is under way (from the accepted greeting until it ends), idling apart.
bool AnyDialogueUnderWay();
// Ends every session.
void EndAllSessions();
// Ends the session, then reports the failure that carries its own text. Every failure comes here.
void FailSession(Session* s, const char* text);
// The same for a failed step, reported with the socket library's last error.
void FailCheck(Session* s, const char* what);
// The same for a failure of the secure channel, reported with its security code.
void FailSecurely(Session* s, LONG code);
// The session's account settings.
struct AccountSettings& AccountOf(const Session* s);
// The account's server and user, one line: the seen ids of another mailbox are no baseline.
void MailboxIdentity(const Session* s, char* buffer, size_t capacity);
// What the server sent, a log entry per line, shown safely (control characters as '?'); the lines of
// the listings after STAT only by their number of bytes.
void LogReceived(const Session* s, const char* text, int length);
// One log entry of the session: with several accounts it opens with the account's name in brackets.
void SessionLog(const Session* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
