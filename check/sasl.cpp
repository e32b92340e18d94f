// The SASL messages of an OAuth 2.0 sign-in; their text never reaches the log.
#include "check/sasl.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/base64.h"
#include "win32.h"

// Reads which token mechanisms a server lists, picks one and builds the base64 response that signs
// in with it. SaslOffersOf turns a capability line into flags, SaslChoose turns the flags into a
// mechanism, and SaslInitialResponse frames user and token for it, adding host and port for
// OAUTHBEARER. Nothing is kept between calls, so the caller holds the chosen mechanism and passes
// it back in.
const char* SaslMechanismName(SaslMechanism mechanism) {
  return mechanism == SASL_OAUTHBEARER ? "OAUTHBEARER" : "XOAUTH2";
}

// Whether the word at p (length bytes) is name, in any case.
static bool IsWord(const char* p, size_t length, const char* name) {
  // Only the word is upper-cased, so name must be given in capitals.
  if (length != strlen(name)) return false;
  for (size_t i = 0; i < length; ++i)
    if (toupper(static_cast<unsigned char>(p[i])) != name[i]) return false;
  return true;
}

unsigned SaslOffersOf(const char* line) {
  static const char kBlanks[] = " \t\r\n";
  unsigned offered = 0;
  const char* p = line + strspn(line, kBlanks);
  size_t length = strcspn(p, kBlanks);
  if (!IsWord(p, length, "SASL")) return 0;
  // Each pass skips blanks, then one word, until the terminator: "SASL PLAIN XOAUTH2" gives 0x01,
  // a bare "SASL" 0.
  for (p += length; *(p += strspn(p, kBlanks)); p += length) {
    length = strcspn(p, kBlanks);
    if (IsWord(p, length, "XOAUTH2")) offered |= SASL_OFFERS_XOAUTH2;
    if (IsWord(p, length, "OAUTHBEARER")) offered |= SASL_OFFERS_OAUTHBEARER;
  }
  return offered;
}

bool SaslChoose(unsigned offered, SaslMechanism* chosen) {
  if (!(offered & (SASL_OFFERS_XOAUTH2 | SASL_OFFERS_OAUTHBEARER))) return false;
  *chosen = offered & SASL_OFFERS_XOAUTH2 ? SASL_XOAUTH2 : SASL_OAUTHBEARER;
  return true;
}

// The separator is 0x01: no part may hold it, nor any other control character.
static bool Framable(const char* text) {
  // Read as unsigned, bytes from 0x80 up (UTF-8 names) pass instead of comparing as negative.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return false;
  return true;
}

// The gs2 header's authzid: ',' and '=' as "=2C" and "=3D" (RFC 5801).
static std::string EscapedAuthzid(const char* user) {
  // Without this a comma in the name would end the field early: "a=b,c" becomes "a=3Db=2Cc".
  std::string out;
  for (const char* p = user; *p; ++p) {
    if (*p == ',') out += "=2C";
    else if (*p == '=') out += "=3D";
    else out += *p;
  }
  return out;
}

std::string SaslInitialResponse(SaslMechanism mechanism, const char* user, const char* host, int port,
                                const char* token) {
  if (!Framable(user) || !Framable(host) || !Framable(token) || !*token) return "";
  const char separator = '\x01';
  std::string message;
  if (mechanism == SASL_XOAUTH2) {
    message = std::string("user=") + user + separator + "auth=Bearer " + token + separator + separator;
  } else {
    char portText[16];
    snprintf(portText, sizeof portText, "%d", port);
    message = "n,a=" + EscapedAuthzid(user) + "," + separator + "host=" + host + separator + "port=" + portText +
              separator + "auth=Bearer " + token + separator + separator;
  }
  std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // The plain message holds the token; the base64 returned still carries it, so wiping that falls
  // to the caller.
  SecureZeroMemory(&message[0], message.size());
  return encoded;
}

const char* SaslFailureAnswer(SaslMechanism mechanism) { return mechanism == SASL_OAUTHBEARER ? "AQ==" : ""; }
