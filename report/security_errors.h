// The secure channel's failures in words, and their report.
#pragma once
#include "win32.h"

// The program's own verdict for a certificate whose validity has not begun. The system gives it the
// expired code, which the report shows with these words. The customer bit is set: no system code has it.
#define CERT_NOT_YET_VALID ((LONG)0xA00B0101)

// The words for a certificate verdict or a security package code.
const char* SecurityErrorText(LONG code);
// Reported like a network error: "Error:  <words>\nSecurity Error: 0x<code>\n".
void ReportSecurityError(LONG code);
// A server that does not offer STARTTLS: the words alone, there is no code.
void ReportNoStartTls();
