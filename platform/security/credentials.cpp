// AcquireCredentialsHandleA (SCHANNEL_CRED or SCH_CREDENTIALS), QueryCredentialsAttributesA and
// FreeCredentialsHandle: client credentials on a shared SSL_CTX, TLS 1.2 at least, AEAD suites only,
// the real package's key exchange groups (the trust is set on each connection); the handle registry.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <mutex>
#include <set>

#include "security/security_objects.h"

namespace layer {
namespace {

std::mutex listMutex;
std::set<const void*>& Listed() {
  static std::set<const void*> objects;
  return objects;
}

// One client SSL_CTX per protocol range for the process's life: OpenSSL 3 fetches every cipher, group and
// signature algorithm again for each new one, which cost as much as a check's handshake. Sessions are kept
// per credential (security/session_cache.cpp), not in the context, and each connection gets its own trust
// and verification, so credentials share nothing they could tell apart.
SSL_CTX* SharedContext(int lowest, int highest) {
  static std::mutex contextMutex;
  static SSL_CTX* made[2][2];  // by lowest and highest being TLS 1.3; never freed, as the library's own tables
  std::lock_guard lock(contextMutex);
  SSL_CTX*& ctx = made[lowest == TLS1_3_VERSION][highest == TLS1_3_VERSION];
  if (ctx == nullptr) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr || SSL_CTX_set_min_proto_version(ctx, lowest) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, highest) != 1 ||
        SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20") != 1) {
      SSL_CTX_free(ctx);
      ctx = nullptr;
      return nullptr;
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // The key exchange groups in the real package's order. The ClientHello carries a key share for the
    // first one only: a system list that puts P-384 first made both ends spend about 1.5 ms of a check
    // on its arithmetic, where X25519 costs a tenth of it. A library without X25519 keeps its own list.
    if (SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521") != 1) ERR_clear_error();
    KeepClientSessions(ctx);
  }
  SSL_CTX_up_ref(ctx);
  return ctx;
}

}  // namespace

void ListObject(const void* object) {
  std::lock_guard lock(listMutex);
  Listed().insert(object);
}
void UnlistObject(const void* object) {
  std::lock_guard lock(listMutex);
  Listed().erase(object);
}
bool IsListed(const void* object) {
  std::lock_guard lock(listMutex);
  return object != nullptr && Listed().count(object) != 0;
}

}  // namespace layer

namespace {

constexpr w32::DWORD kOffered = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

struct Request {
  w32::DWORD protocols = kOffered;  // what may be agreed, of kOffered
  bool manualValidation = false;
};

// SCHANNEL_CRED names the protocols it allows; none named is the system's choice.
w32::SECURITY_STATUS ReadSchannelCred(const w32::SCHANNEL_CRED& cred, Request* request) {
  if (cred.cCreds != 0) return SEC_E_UNKNOWN_CREDENTIALS;
  if (cred.grbitEnabledProtocols != 0) request->protocols = cred.grbitEnabledProtocols & kOffered;
  request->manualValidation = (cred.dwFlags & SCH_CRED_MANUAL_CRED_VALIDATION) != 0;
  return SEC_E_OK;
}

// SCH_CREDENTIALS names the protocols it disables. An entry for named application protocols never
// applies, as none is agreed; disabled cipher settings are not supported.
w32::SECURITY_STATUS ReadSchCredentials(const w32::SCH_CREDENTIALS& cred, Request* request) {
  if (cred.cCreds != 0) return SEC_E_UNKNOWN_CREDENTIALS;
  if (cred.cTlsParameters != 0 && cred.pTlsParameters == nullptr) return SEC_E_UNKNOWN_CREDENTIALS;
  for (w32::DWORD i = 0; i < cred.cTlsParameters; i++) {
    const w32::TLS_PARAMETERS& parameters = cred.pTlsParameters[i];
    if (parameters.cDisabledCrypto != 0) return SEC_E_UNSUPPORTED_FUNCTION;
    if (parameters.cAlpnIds == 0) request->protocols &= ~parameters.grbitDisabledProtocols;
  }
  request->manualValidation = (cred.dwFlags & SCH_CRED_MANUAL_CRED_VALIDATION) != 0;
  return SEC_E_OK;
}

}  // namespace

w32::SECURITY_STATUS w32::AcquireCredentialsHandleA(LPSTR, LPSTR package, ULONG credentialUse, PVOID, PVOID authData,
                                                    PVOID, PVOID, PCredHandle credential, PTimeStamp expiry) {
  using namespace layer;
  if (package == nullptr || std::strcmp(package, UNISP_NAME_A) != 0) return SEC_E_SECPKG_NOT_FOUND;
  if (credentialUse != SECPKG_CRED_OUTBOUND) return SEC_E_UNSUPPORTED_FUNCTION;
  if (credential == nullptr) return SEC_E_INVALID_HANDLE;
  Request request;
  // Both records begin with their version.
  DWORD version = authData != nullptr ? *static_cast<const DWORD*>(authData) : 0;
  SECURITY_STATUS status = SEC_E_OK;
  if (version == SCHANNEL_CRED_VERSION) {
    status = ReadSchannelCred(*static_cast<const SCHANNEL_CRED*>(authData), &request);
  } else if (version == SCH_CREDENTIALS_VERSION) {
    status = ReadSchCredentials(*static_cast<const SCH_CREDENTIALS*>(authData), &request);
  } else if (authData != nullptr) {
    status = SEC_E_UNKNOWN_CREDENTIALS;
  }
  if (status != SEC_E_OK) return status;
  // Older protocols are never offered, whatever is asked for; a request that leaves none fails.
  if (request.protocols == 0) return SEC_E_ALGORITHM_MISMATCH;

  int lowest = (request.protocols & SP_PROT_TLS1_2_CLIENT) ? TLS1_2_VERSION : TLS1_3_VERSION;
  int highest = (request.protocols & SP_PROT_TLS1_3_CLIENT) ? TLS1_3_VERSION : TLS1_2_VERSION;
  SSL_CTX* ctx = SharedContext(lowest, highest);
  if (ctx == nullptr) return SEC_E_INTERNAL_ERROR;
  auto* object = new TlsCredential;
  object->ctx = ctx;
  object->protocols = request.protocols;
  object->manualValidation = request.manualValidation;
  ToSecHandle(object, credential);
  if (expiry != nullptr) *expiry = {0xFFFFFFFF, 0x7FFFFFFF};
  return SEC_E_OK;
}

w32::SECURITY_STATUS w32::QueryCredentialsAttributesA(PCredHandle credential, ULONG attribute, void* buffer) {
  using namespace layer;
  TlsCredential* object = FromSecHandle<TlsCredential>(credential);
  if (object == nullptr) return SEC_E_INVALID_HANDLE;
  if (attribute != SECPKG_ATTR_SUPPORTED_PROTOCOLS) return SEC_E_UNSUPPORTED_FUNCTION;
  if (buffer == nullptr) return SEC_E_INTERNAL_ERROR;
  static_cast<SecPkgCred_SupportedProtocols*>(buffer)->grbitProtocol = object->protocols;
  return SEC_E_OK;
}

w32::SECURITY_STATUS w32::FreeCredentialsHandle(PCredHandle credential) {
  return layer::DeleteFromSecHandle<layer::TlsCredential>(credential);
}
