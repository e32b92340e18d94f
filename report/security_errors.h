// The secure channel's failures in words, and their report.
#pragma once
#include <cstddef>

#include "win32.h"

// The program's own verdict for a certificate whose validity has not begun. The system gives it the
// expired code, which the report shows with these words. The customer bit is set: no system code has it.
#define CERT_NOT_YET_VALID ((LONG)0xA00B0101)

// The words for a certificate verdict or a security package code.
const char* SecurityErrorText(LONG code);
// The report's text, like a network error's: "Error:  <words>\nSecurity Error: 0x<code>\n".
void FormatSecurityError(LONG code, char* text, size_t capacity);
// A server that does not offer STARTTLS: the words alone, there is no code.
const char* NoStartTlsText();
