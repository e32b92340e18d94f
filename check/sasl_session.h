// The start of a session's sign-in with its access token, the same for POP3 and IMAP.
#pragma once
#include <string>

struct Session;

extern const char kNoTokenSignIn[];  // the server lists neither mechanism
extern const char kUnsendable[];     // no token, or a user name that would break the message

// The session's initial response for its chosen mechanism: its user, server and access token.
std::string SessionSaslResponse(const Session* s);
// Chooses the mechanism from the SASL_OFFERS_ flags and makes sure a response can be made (nothing is begun
// that could not be completed): nullptr when the sign-in can go on, else the failure's text.
const char* BeginSaslSignIn(Session* s, unsigned offered);
