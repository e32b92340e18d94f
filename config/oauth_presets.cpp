// The presets' endpoints and scopes, and the URL rule: a token or a secret never goes to a host in the clear
// unless that host is this machine.
#include "config/oauth_presets.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"

static const OAuthPreset kMicrosoft = {
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
    "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
    "https://outlook.office.com/POP.AccessAsUser.All offline_access",
    "https://outlook.office.com/IMAP.AccessAsUser.All offline_access",
    "localhost",
};

static const OAuthPreset kGoogle = {
    "https://accounts.google.com/o/oauth2/v2/auth",
    "https://oauth2.googleapis.com/token",
    "",
    "https://mail.google.com/",
    "https://mail.google.com/",
    "127.0.0.1",
};

const OAuthPreset* OAuthPresetOf(int provider) {
  switch (provider) {
    case OAUTH_PROVIDER_MICROSOFT:
      return &kMicrosoft;
    case OAUTH_PROVIDER_GOOGLE:
      return &kGoogle;
    default:
      return nullptr;
  }
}

const char* OAuthPresetScope(const OAuthPreset* preset, int protocol) {
  return protocol == PROTOCOL_IMAP ? preset->ImapScope : preset->Pop3Scope;
}

const char* OAuthRedirectHost(int provider) {
  const OAuthPreset* preset = OAuthPresetOf(provider);
  return preset ? preset->RedirectHost : "127.0.0.1";
}

// The first length bytes of text are lower, as ASCII letters in any case.
static bool SameLetters(const char* text, const char* lower, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

// The scheme's name in any case, and its "://".
static bool HasScheme(const char* url, const char* scheme, const char** rest) {
  size_t length = strlen(scheme);
  if (!SameLetters(url, scheme, length) || strncmp(url + length, "://", 3) != 0) return false;
  *rest = url + length + 3;
  return true;
}

// Four decimal parts of 0..255 without leading zeros, the first 127: the one spelling of 127.0.0.0/8.
static bool IsLoopbackIpv4(const char* host, size_t length) {
  const char* p = host;
  const char* end = host + length;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (p == end || *p++ != '.')) return false;
    const char* digits = p;
    int value = 0;
    while (p < end && isdigit(static_cast<unsigned char>(*p)) && p - digits < 3) value = value * 10 + (*p++ - '0');
    if (p == digits || (p - digits > 1 && *digits == '0') || value > 255) return false;
    if (part == 0 && value != 127) return false;
  }
  return p == end;
}

static bool IsLoopbackHost(const char* host, size_t length) {
  if (length == 9 && SameLetters(host, "localhost", 9)) return true;
  if (length == 5 && memcmp(host, "[::1]", 5) == 0) return true;
  return IsLoopbackIpv4(host, length);
}

// A host name of letters, digits, '-' and '.', or a bracketed IPv6 address.
static bool IsHostSyntax(const char* host, size_t length) {
  if (length == 0) return false;
  if (host[0] == '[') {
    if (length < 3 || host[length - 1] != ']') return false;
    for (size_t i = 1; i + 1 < length; ++i)
      if (!isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') return false;
    return true;
  }
  for (size_t i = 0; i < length; ++i)
    if (!isalnum(static_cast<unsigned char>(host[i])) && host[i] != '-' && host[i] != '.') return false;
  return true;
}

// ":" and 1..65535 in decimal, or nothing.
static bool IsPortSyntax(const char* port, size_t length) {
  if (length == 0) return true;
  if (port[0] != ':' || length < 2 || length > 6) return false;
  for (size_t i = 1; i < length; ++i)
    if (!isdigit(static_cast<unsigned char>(port[i]))) return false;
  long value = strtol(port + 1, nullptr, 10);
  return value >= 1 && value <= 65535;
}

bool OAuthUrlAllowed(const char* url) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p <= ' ' || *p >= 0x7f) return false;
  const char* authority = nullptr;
  bool secure = HasScheme(url, "https", &authority);
  if (!secure && !HasScheme(url, "http", &authority)) return false;
  size_t authorityLength = strcspn(authority, "/?#");
  // User information would let "trusted.example@elsewhere" name elsewhere; no endpoint needs it.
  if (memchr(authority, '@', authorityLength) || memchr(authority, '\\', authorityLength)) return false;
  size_t hostLength = authority[0] == '[' ? strcspn(authority, "]") + 1 : strcspn(authority, ":/?#");
  if (hostLength > authorityLength) return false;
  if (!IsHostSyntax(authority, hostLength)) return false;
  if (!IsPortSyntax(authority + hostLength, authorityLength - hostLength)) return false;
  return secure || IsLoopbackHost(authority, hostLength);
}
