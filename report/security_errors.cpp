// The words for what can go wrong on the secure channel, in one table, and their report.
#include "report/security_errors.h"

#include <cstdio>


// Turns a certificate verdict or security package code into report text made of words and a
// hexadecimal number. Words and number are looked up separately in one table, so an entry can show
// a code other than the one it matches. A code without an entry gets the general handshake words
// and keeps its own number.
struct SecurityError {
  LONG code;
  const char* text;
  LONG shown = 0;  // the code the report shows, when it is not the verdict's own
};

static const SecurityError kSecurityErrors[] = {
    {CERT_E_UNTRUSTEDROOT, "The server's certificate is not trusted."},
    {CERT_E_CHAINING, "The server's certificate is not trusted."},
    {TRUST_E_CERT_SIGNATURE, "The server's certificate is not trusted."},
    {SEC_E_UNTRUSTED_ROOT, "The server's certificate is not trusted."},
    {CERT_E_CN_NO_MATCH, "The server's certificate is for another name."},
    {SEC_E_WRONG_PRINCIPAL, "The server's certificate is for another name."},
    {CERT_E_EXPIRED, "The server's certificate has expired."},
    {SEC_E_CERT_EXPIRED, "The server's certificate has expired."},
    {CERT_NOT_YET_VALID, "The server's certificate is not valid yet.", CERT_E_EXPIRED},
};

const char* SecurityErrorText(LONG code) {
  for (const SecurityError& error : kSecurityErrors)
    if (error.code == code) return error.text;
  return "TLS handshake failed.";
}

// CERT_NOT_YET_VALID, 0xA00B0101, comes out as CERT_E_EXPIRED; an entry whose shown is 0 falls
// through to the code itself.
static LONG ShownCode(LONG code) {
  for (const SecurityError& error : kSecurityErrors)
    if (error.code == code && error.shown != 0) return error.shown;
  return code;
}

void FormatSecurityError(LONG code, char* text, size_t capacity) {
  // Without the DWORD step a negative code would be sign-extended where unsigned long has 64 bits,
  // and print sixteen digits instead of eight.
  snprintf(text, capacity, "Error:  %s\nSecurity Error: 0x%08lX\n", SecurityErrorText(code),
           (unsigned long)(DWORD)ShownCode(code));
}

const char* NoStartTlsText() { return "Error:  The server does not offer STARTTLS.\n"; }
