// ParseOAuthUrl: only what a token or authorize endpoint needs, and nothing ambiguous.
#include "check/oauth_url.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/oauth_presets.h"

// ASCII only, whatever the locale: these are protocol words.
static bool SameWord(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])) || !a[i]) return false;
  return true;
}

static bool CopyPart(char* out, size_t capacity, const char* from, size_t length) {
  if (length == 0 || length >= capacity) return false;
  memcpy(out, from, length);
  out[length] = '\0';
  return true;
}

bool ParseOAuthUrl(const char* url, OAuthUrl* out) {
  memset(out, 0, sizeof *out);
  // Printable ASCII only: no blank, control or byte a server might read another way than we do.
  for (const char* c = url; *c; ++c)
    if (static_cast<unsigned char>(*c) <= ' ' || static_cast<unsigned char>(*c) >= 0x7F || *c == '#' || *c == '\\')
      return false;
  const char* rest;
  if (SameWord(url, "https://", 8)) out->Secure = 1, rest = url + 8;
  else if (SameWord(url, "http://", 7)) rest = url + 7;
  else return false;
  size_t authority = strcspn(rest, "/?");
  const char* path = rest + authority;
  if (memchr(rest, '@', authority)) return false;
  const char* portAt;
  if (rest[0] == '[') {
    const char* close = static_cast<const char*>(memchr(rest, ']', authority));
    if (!close || !CopyPart(out->Host, sizeof out->Host, rest + 1, static_cast<size_t>(close - rest - 1))) return false;
    for (const char* c = out->Host; *c; ++c)
      if (!isxdigit(static_cast<unsigned char>(*c)) && *c != ':' && *c != '.') return false;
    portAt = close + 1;
  } else {
    size_t hostLength = strcspn(rest, ":/?");
    if (!CopyPart(out->Host, sizeof out->Host, rest, hostLength)) return false;
    for (const char* c = out->Host; *c; ++c)
      if (!isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.') return false;
    portAt = rest + hostLength;
  }
  out->Port = out->Secure ? 443 : 80;
  if (portAt < path) {
    if (*portAt != ':' || path - portAt < 2 || path - portAt > 6) return false;
    int port = 0;
    for (const char* c = portAt + 1; c < path; ++c) {
      if (!isdigit(static_cast<unsigned char>(*c))) return false;
      port = port * 10 + (*c - '0');
    }
    if (port < 1 || port > 65535) return false;
    out->Port = port;
  }
  if (*path == '?') {
    if (snprintf(out->Path, sizeof out->Path, "/%s", path) >= static_cast<int>(sizeof out->Path)) return false;
  } else if (*path == '\0') {
    strcpy(out->Path, "/");
  } else if (!CopyPart(out->Path, sizeof out->Path, path, strlen(path))) {
    return false;
  }
  return OAuthUrlAllowed(url);
}
