// The secure channel's failures in words, and their report.
#pragma once
#include "win32.h"

// The words for a certificate verdict or a security package code.
const char* SecurityErrorText(LONG code);
// Reported like a network error: "Error:  <words>\nSecurity Error: 0x<code>\n".
void ReportSecurityError(LONG code);
// A server that does not offer STARTTLS: the words alone, there is no code.
void ReportNoStartTls();
