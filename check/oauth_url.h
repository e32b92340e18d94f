// The authorization server's addresses: split for the request, and held to the rule that keeps
// tokens off the wire in the clear.
#pragma once

struct OAuthUrl {
  int Secure;       // 1 for https
  char Host[256];   // without the brackets of an IPv6 address
  int Port;
  char Path[1024];  // from the first '/', with the query; "/" when the address has none
};

// Splits url into out. False when it is not an absolute http or https address without user name or
// fragment, or breaks the rule of OAuthUrlAllowed (config/oauth_presets.h).
bool ParseOAuthUrl(const char* url, OAuthUrl* out);
