// The SASL messages of an OAuth 2.0 sign-in, the same for POP3 and IMAP: XOAUTH2 and OAUTHBEARER (RFC 7628).
#pragma once
#include <string>

enum SaslMechanism { SASL_XOAUTH2, SASL_OAUTHBEARER };

// Where a session's sign-in exchange is.
enum SaslStage {
  SASL_NONE,       // no exchange under way
  SASL_LISTING,    // POP3: CAPA's lines are read
  SASL_ASKED,      // the command went without the response: the server's "+" is awaited
  SASL_RESPONDED,  // the response went: the result, or a failure challenge, is awaited
  SASL_ANSWERED    // the failure challenge is answered: the refusal is awaited
};

// The mechanisms a server lists.
#define SASL_OFFERS_XOAUTH2 0x01u
#define SASL_OFFERS_OAUTHBEARER 0x02u

// The SASL_OFFERS_ flags of a POP3 CAPA line; 0 for a line other than "SASL ...".
unsigned SaslOffersOf(const char* capaLine);
// The command's name of the mechanism.
const char* SaslMechanismName(SaslMechanism mechanism);
// XOAUTH2 where listed; OAUTHBEARER where only it is; false for neither.
bool SaslChoose(unsigned offered, SaslMechanism* chosen);
// The initial response, base64 without a line end; empty when a control character in the user, the
// host or the token would break the message's framing.
std::string SaslInitialResponse(SaslMechanism mechanism, const char* user, const char* host, int port,
                                const char* token);
// The line that answers a failure challenge, without its line end: empty for XOAUTH2, "AQ==" for OAUTHBEARER.
const char* SaslFailureAnswer(SaslMechanism mechanism);
