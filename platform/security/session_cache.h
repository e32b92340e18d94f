// Sessions kept for resumption, as the real package keeps them: per credential and target name.
#pragma once
#include <openssl/ssl.h>

#include <map>
#include <mutex>
#include <string>

namespace layer {

// A credential's sessions (TLS 1.3 tickets, TLS 1.2 session ids) by target name, each made under the
// trust store of one generation; shared with the contexts made from it, which may outlive its handle.
struct SessionCache {
  std::mutex mutex;
  unsigned long trustGeneration = 0;
  std::map<std::string, SSL_SESSION*> byTarget;
  ~SessionCache() {
    for (auto& kept : byTarget) SSL_SESSION_free(kept.second);
  }
};

// Makes ctx hand each new session to the cache of the connection it came on (SSL app data: its TlsContext).
void KeepClientSessions(SSL_CTX* ctx);
// Offers ssl the session kept for target under the trust of trustGeneration; a newer trust drops them all.
void OfferSession(SessionCache& cache, SSL* ssl, const std::string& target, unsigned long trustGeneration);
// Forgets the session for target: the connection it would resume has failed.
void DropSession(SessionCache& cache, const std::string& target);

}  // namespace layer
