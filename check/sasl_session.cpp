// The start of a session's sign-in with its access token (sasl_session.h).
#include "check/sasl_session.h"

#include "check/check.h"
#include "check/sasl.h"
#include "check/session.h"

// Settles a session's mechanism and tries out its response before the exchange begins, so failures
// surface as text first.
const char kNoTokenSignIn[] = "The server offers no sign-in with a token (XOAUTH2 or OAUTHBEARER).";
const char kUnsendable[] = "No access token, or a user name with a control character: nothing to sign in with.";

std::string SessionSaslResponse(const Session* s) {
  const AccountSettings& a = AccountOf(s);
  return SaslInitialResponse(static_cast<SaslMechanism>(s->SaslMechanism), a.User, a.POPAddress, a.Port,
                             s->AccessToken);
}

const char* BeginSaslSignIn(Session* s, unsigned offered) {
  SaslMechanism mechanism;
  if (!SaslChoose(offered, &mechanism)) return kNoTokenSignIn;
  // Stored before the trial, because SessionSaslResponse reads the mechanism from the session.
  s->SaslMechanism = mechanism;
  std::string response = SessionSaslResponse(s);
  bool sendable = !response.empty();
  // Only whether a response came out matters here; its base64 contains the token, so it is wiped
  // at once.
  SecureZeroMemory(&response[0], response.size());
  return sendable ? nullptr : kUnsendable;
}
