// The providers whose endpoints the program knows, and the rule every OAuth 2.0 URL must meet.
#pragma once

struct OAuthPreset {
  const char* AuthorizeUrl;
  const char* TokenUrl;
  const char* DeviceUrl;  // empty: the provider's device flow is not offered
  const char* Pop3Scope;
  const char* ImapScope;
  const char* RedirectHost;  // the loopback name the provider's registration expects in redirect_uri
};

// The preset of a provider (OAUTH_PROVIDER_MICROSOFT, OAUTH_PROVIDER_GOOGLE); nullptr for any other value.
const OAuthPreset* OAuthPresetOf(int provider);
// The preset's scope for a protocol (PROTOCOL_POP3, PROTOCOL_IMAP).
const char* OAuthPresetScope(const OAuthPreset* preset, int protocol);
// The host of the loopback redirect for a provider: its preset's, else 127.0.0.1.
const char* OAuthRedirectHost(int provider);
// Whether a URL may be requested: https to any host, http only to a loopback address (127.0.0.0/8, [::1],
// localhost); never with user information, and nothing but printable ASCII.
bool OAuthUrlAllowed(const char* url);
