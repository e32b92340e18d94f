// The POP3 dialogue: one step per positive reply, USER and PASS (or CAPA and AUTH with a token), STAT and QUIT.
#pragma once
#include "check/session.h"
#include "win32.h"

// Handler of FD_READ: receives from the session's socket and hands the bytes on.
void OnFDRead(Session* s);
// Received bytes of the session, in order: each complete line is one reply of the dialogue.
void OnReceived(Session* s, const char* bytes, int length);
// Reads the message count from a STAT reply, held within the int range; returns 0 when it holds none or a
// negative one.
int ScanStatCount(const char* reply, int* count);
// Its mailbox size in octets; -1 when it holds none.
long long ScanStatOctets(const char* reply);
// The STAT reply's result shown (StatCount, the new ones judged), then QUIT.
void ShowResultAndQuit(Session* s);
// After the handshake that STLS began: USER (or CAPA), as after the greeting.
void ContinueAfterStartTls(Session* s);
