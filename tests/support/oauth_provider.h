// A real OAuth 2.0 authorization server for tests (tests/support/oauth/server.mjs, an npm package that
// tools/setup.sh installs) on 127.0.0.1, with the scripted browser that stands in for the system one.
//
// Clients: ClientId() is a native public client (PKCE S256 required, any loopback redirect: http to
// 127.0.0.1 or localhost on any port and path); SecretClientId() the same with ClientSecret() sent as
// client_secret in the form (as a desktop client with a secret does). Every code or device grant gets a
// refresh token, rotated on every use; a refresh token used twice ends the whole grant (invalid_grant).
// Any scope string is accepted. The user is User()/Password() (alice); "bob" is a second one.
//
// The stand-in browser: put BrowserPath() first on PATH, so that ShellExecuteA's xdg-open is it. It reads
// TINDRELL_AGENT_MODE (allow, deny, tamper-state, drop-state, twice, nothing), TINDRELL_AGENT_DELAY
// (seconds before the loopback redirect), TINDRELL_AGENT_USER/PASSWORD, TINDRELL_AGENT_DIR (agent.log,
// whose last line starts "finished", and loopback-N.txt: the status and page of each loopback request)
// and SSL_CERT_FILE (the CA for an https server). DeviceLoginPath() VERIFICATION_URI USER_CODE plays the
// user of a device flow the same way.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>

#include "support/dovecot.h"
#include "support/temp_store.h"

struct OAuthProviderOptions {
  bool https = false;  // TLS with the shared test certificate for 127.0.0.1 (trust CaFile())
  int accessTokenSeconds = 3600;
  std::string clientId = "tindrell-test";
  int deviceIntervalSeconds = 0;  // the device flow's interval; 0: none sent (a client then waits 5 s)
  int deviceSlowDowns = 0;        // the first polls of each device code answered slow_down
  int deviceCodeSeconds = 600;    // a device code's life (expired_token after it)
};

struct OAuthGrantOptions {
  std::string agentMode = "allow";         // the stand-in's TINDRELL_AGENT_MODE
  int agentDelaySeconds = 0;               // its TINDRELL_AGENT_DELAY
  std::string password;                    // its TINDRELL_AGENT_PASSWORD ("" for the user's own)
  std::string redirectHost = "127.0.0.1";  // or localhost: the listener is on 127.0.0.1 either way
  bool confidential = false;               // SecretClientId() with ClientSecret()
};

// A token endpoint's answer ("error" set when it refused), or the fixture's own failure in error.
struct OAuthTokens {
  std::string accessToken, refreshToken, scope, error;
  long expiresIn = 0;
  std::string raw;  // the whole JSON; for Grant() also "requests": what reached the loopback listener
};

class OAuthProvider {
 public:
  explicit OAuthProvider(const OAuthProviderOptions& options = {});
  ~OAuthProvider();  // stops the server, whatever state it is in
  OAuthProvider(const OAuthProvider&) = delete;
  OAuthProvider& operator=(const OAuthProvider&) = delete;

  // False with the reason when it did not come up (also when the set-up has not installed it).
  bool Started(std::string* why) const;
  const std::string& Issuer() const { return issuer_; }  // http(s)://127.0.0.1:port
  std::string AuthorizeUrl() const { return issuer_ + "/auth"; }
  std::string TokenUrl() const { return issuer_ + "/token"; }
  std::string DeviceUrl() const { return issuer_ + "/device/auth"; }
  std::string RevocationUrl() const { return issuer_ + "/token/revocation"; }
  std::string IntrospectionUrl() const { return issuer_ + "/token/introspection"; }
  const std::string& ClientId() const { return clientId_; }
  std::string SecretClientId() const { return clientId_ + "-secret"; }
  std::string ClientSecret() const { return "tindrell-test-secret"; }
  std::string User() const { return "alice"; }
  std::string Password() const { return "alice-password"; }
  std::string CaFile() const;                                      // the test CA ("" over http)
  std::string BrowserPath() const;                                 // the folder whose xdg-open is the stand-in
  std::string DeviceLoginPath() const;                             // the device flow's user, a program
  std::string AgentDir() const { return dir_.Path() + "/agent"; }  // TINDRELL_AGENT_DIR of the fixture's runs
  // What the program needs to meet the stand-in browser: PATH with BrowserPath() first, the stand-in's
  // mode, user and folder (AgentDir()), and SSL_CERT_FILE over https. For ProgramEnv::set.
  std::map<std::string, std::string> BrowserEnvironment(const std::string& agentMode = "allow") const;
  // The user of a device flow enters the code the program showed; the stand-in's last word ("page 200:
  // Sign-in Success ..." when it went through).
  std::string EnterUserCode(const std::string& verificationUri, const std::string& userCode);
  // Dovecot's oauth2 passdb against this server's introspection.
  DovecotOAuth ForDovecot() const;

  // Code + PKCE through the stand-in browser and a one-shot loopback listener, then the code exchange
  // of the first request whose state matches.
  OAuthTokens Grant(const std::string& scope, const OAuthGrantOptions& options = {});
  // The device flow, the user code entered by the device stand-in.
  OAuthTokens DeviceGrant(const std::string& scope);
  OAuthTokens Refresh(const std::string& refreshToken, bool confidential = false);
  // Revokes the token and its whole grant; false when the server did not answer 200.
  bool Revoke(const std::string& token);
  // A JSON line per request the server took: method, path, grant_type, client_id, scope, status, error.
  std::string RequestLog() const;

 private:
  std::string RunClient(const std::map<std::string, std::string>& environment, const std::string& command,
                        const std::string& clientId, const std::string& argument, std::string* why);
  OAuthTokens Tokens(const std::map<std::string, std::string>& environment, const std::string& command,
                     const std::string& clientId, const std::string& argument);
  bool WaitForReady(int timeoutMs);

  TempDir dir_;
  std::string oauthDir_;
  std::string clientId_;
  bool https_;
  std::string issuer_;
  pid_t pid_ = -1;
  std::string failure_;
  int runs_ = 0;
};
