// The client sessions kept for resumption: taken from OpenSSL's new-session callback into the cache
// of the credential the connection was made with, offered to its next connection to the same target.
#include "security/session_cache.h"

#include "security/security_objects.h"

namespace layer {
namespace {

int KeepSession(SSL* ssl, SSL_SESSION* session) {
  auto* tls = static_cast<TlsContext*>(SSL_get_app_data(ssl));
  // Without a name there is nothing to tell one server from another by.
  if (tls == nullptr || tls->sessions == nullptr || tls->target.empty() || tls->state == TlsContext::kClosed ||
      SSL_SESSION_is_resumable(session) != 1) {
    return 0;
  }
  SessionCache& cache = *tls->sessions;
  std::lock_guard lock(cache.mutex);
  if (tls->trustGeneration != cache.trustGeneration) return 0;  // made under a trust since replaced
  SSL_SESSION*& kept = cache.byTarget[tls->target];
  SSL_SESSION_free(kept);
  kept = session;
  return 1;  // the cache holds the reference
}

}  // namespace

void KeepClientSessions(SSL_CTX* ctx) {
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, KeepSession);
}

void OfferSession(SessionCache& cache, SSL* ssl, const std::string& target, unsigned long trustGeneration) {
  std::lock_guard lock(cache.mutex);
  if (cache.trustGeneration != trustGeneration) {
    for (auto& kept : cache.byTarget) SSL_SESSION_free(kept.second);
    cache.byTarget.clear();
    cache.trustGeneration = trustGeneration;
  }
  if (target.empty()) return;
  auto found = cache.byTarget.find(target);
  if (found != cache.byTarget.end()) SSL_set_session(ssl, found->second);
}

void DropSession(SessionCache& cache, const std::string& target) {
  std::lock_guard lock(cache.mutex);
  auto found = cache.byTarget.find(target);
  if (found == cache.byTarget.end()) return;
  SSL_SESSION_free(found->second);
  cache.byTarget.erase(found);
}

}  // namespace layer
