// The POP3 dialogue: one step per positive reply, USER, PASS, STAT and QUIT.
#pragma once
#include "win32.h"

// Handler of FD_READ: receives one reply from the socket the event names.
void OnFDRead(SOCKET socket);
// Reads the message count from a STAT reply; returns 0 when it holds no readable count.
int ScanStatCount(const char* reply, int* count);
