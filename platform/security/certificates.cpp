// The crypt32 subset for checking a server by hand: the peer's certificate as CERT_CONTEXT (with its
// validity in CERT_INFO), its chain built against OpenSSL's default trust paths (so SSL_CERT_FILE and
// SSL_CERT_DIR apply) and held to the system's security level, with every fault collected as
// CERT_TRUST_* flags, the SSL policy with the server's name, the time check, and the SHA-256 hash of
// an encoded certificate (CryptHashCertificate2, SHA256 only).
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include <cstring>
#include <cwchar>
#include <ctime>
#include <string>

#include "security/security_objects.h"
#include "security/trust_store.h"

namespace layer {
namespace {

constexpr uint64_t kUnixEpochSeconds = 11644473600ULL;  // from 1601, where file times count

w32::FILETIME FileTimeOf(time_t seconds) {
  uint64_t ticks = (uint64_t(seconds) + kUnixEpochSeconds) * 10000000ULL;
  return {static_cast<w32::DWORD>(ticks), static_cast<w32::DWORD>(ticks >> 32)};
}

w32::FILETIME ToFileTime(const ASN1_TIME* time) {
  struct tm parts {};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  return FileTimeOf(timegm(&parts));
}

}  // namespace

Certificate* NewPeerCertificate(SSL* ssl) {
  X509* peer = SSL_get1_peer_certificate(ssl);
  if (peer == nullptr) return nullptr;
  auto* certificate = new Certificate;
  certificate->x509 = peer;
  STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
  certificate->sent = sent != nullptr ? X509_chain_up_ref(sent) : sk_X509_new_null();
  int length = i2d_X509(peer, nullptr);
  certificate->der.resize(length > 0 ? static_cast<size_t>(length) : 0);
  unsigned char* cursor = certificate->der.data();
  if (length > 0) i2d_X509(peer, &cursor);
  certificate->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  certificate->context.pbCertEncoded = certificate->der.data();
  certificate->context.cbCertEncoded = static_cast<w32::DWORD>(certificate->der.size());
  certificate->info.NotBefore = ToFileTime(X509_get0_notBefore(peer));
  certificate->info.NotAfter = ToFileTime(X509_get0_notAfter(peer));
  certificate->context.pCertInfo = &certificate->info;
  // The level the system's configuration gave the connection, as OpenSSL's own check of a peer uses it.
  certificate->securityLevel = SSL_get_security_level(ssl);
  ListObject(certificate);
  return certificate;
}

namespace {

using namespace w32;

// The cast back works only while context is the first member of Certificate. The address is looked
// up in the list before anything is read through it, so a null or already freed context gives
// null.
Certificate* FromContext(PCCERT_CONTEXT context) {
  auto* certificate = reinterpret_cast<Certificate*>(const_cast<CERT_CONTEXT*>(context));
  return IsListed(certificate) ? certificate : nullptr;
}

CertificateChain* FromChain(PCCERT_CHAIN_CONTEXT context) {
  auto* chain = reinterpret_cast<CertificateChain*>(const_cast<CERT_CHAIN_CONTEXT*>(context));
  return IsListed(chain) ? chain : nullptr;
}

DWORD TrustFlagOf(int error) {
  switch (error) {
    case X509_V_OK: return CERT_TRUST_NO_ERROR;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_REVOKED: return CERT_TRUST_IS_REVOKED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE: return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    // Below the security level: a key too short, or a signature by a digest too weak.
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK: return CERT_TRUST_HAS_WEAK_SIGNATURE;
    // A certificate whose issuer is nowhere, the server's own included: the chain ends short of a root.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return CERT_TRUST_IS_PARTIAL_CHAIN;
    default: return CERT_TRUST_IS_UNTRUSTED_ROOT;
  }
}

// Keeps going past each fault so that the chain's status holds all of them, as a chain engine's does.
int CollectFaults(int ok, X509_STORE_CTX* store) {
  // The app data is the TrustStatus of the chain being built, set by CertGetCertificateChain. As
  // the callback returns 1 each time, the verification's own result no longer tells whether the
  // chain is good; only these flags do.
  auto* status = static_cast<CERT_TRUST_STATUS*>(X509_STORE_CTX_get_app_data(store));
  if (!ok) status->dwErrorStatus |= TrustFlagOf(X509_STORE_CTX_get_error(store));
  return 1;
}

// One matching entry among several is enough. Without it no purpose is set, and the chain is not
// checked for use by a server.
bool RequestsServerAuth(const CERT_CHAIN_PARA* para) {
  if (para == nullptr) return false;
  const CERT_ENHKEY_USAGE& usage = para->RequestedUsage.Usage;
  for (DWORD i = 0; i < usage.cUsageIdentifier && usage.rgpszUsageIdentifier != nullptr; i++) {
    if (std::strcmp(usage.rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

time_t FromFileTime(const FILETIME* time) { return static_cast<time_t>(Ticks(*time) / 10000000 - kUnixEpochSeconds); }

// Characters outside ASCII become '?', so an international host name must come in its ASCII form
// to match.
std::string Narrow(const WCHAR* wide) {
  std::string text;
  for (; wide != nullptr && *wide != 0; wide++) text += static_cast<char>(*wide < 128 ? *wide : '?');
  return text;
}

// An address is compared with the certificate's IP entries and any other name with its host names.
// The OpenSSL checks return negative values on errors, so only 1 counts as a match.
bool NameMatches(X509* leaf, const std::string& name) {
  unsigned char address[16];
  if (inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1) {
    return X509_check_ip_asc(leaf, name.c_str(), 0) == 1;
  }
  return X509_check_host(leaf, name.data(), name.size(), 0, nullptr) == 1;
}

// The SSL policy's order: trust in the chain first, then its time, its usage, and last the name. A
// signature or key below the security level is one that cannot be relied on.
LONG PolicyError(DWORD faults) {
  if (faults & (CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_HAS_WEAK_SIGNATURE)) return TRUST_E_CERT_SIGNATURE;
  if (faults & CERT_TRUST_IS_UNTRUSTED_ROOT) return CERT_E_UNTRUSTEDROOT;
  if (faults & CERT_TRUST_IS_PARTIAL_CHAIN) return CERT_E_CHAINING;
  if (faults & CERT_TRUST_IS_REVOKED) return CRYPT_E_REVOKED;
  if (faults & CERT_TRUST_IS_NOT_TIME_VALID) return CERT_E_EXPIRED;
  if (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return CERT_E_WRONG_USAGE;
  return 0;
}

}  // namespace
}  // namespace layer

w32::BOOL w32::CertGetCertificateChain(HCERTCHAINENGINE, PCCERT_CONTEXT context, LPFILETIME time, HCERTSTORE,
                                       PCERT_CHAIN_PARA chainPara, DWORD, LPVOID, PCCERT_CHAIN_CONTEXT* chainContext) {
  using namespace layer;
  Certificate* certificate = FromContext(context);
  if (certificate == nullptr || chainContext == nullptr) return FALSE;
  X509_STORE* trust = TrustStore();
  X509_STORE_CTX* store = X509_STORE_CTX_new();
  bool built = trust != nullptr && store != nullptr &&
               X509_STORE_CTX_init(store, trust, certificate->x509, certificate->sent) == 1;
  auto* chain = new CertificateChain;
  chain->context.cbSize = sizeof chain->context;
  if (built) {
    if (RequestsServerAuth(chainPara)) X509_STORE_CTX_set_purpose(store, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(store), certificate->securityLevel);
    if (time != nullptr) X509_STORE_CTX_set_time(store, 0, FromFileTime(time));
    X509_STORE_CTX_set_app_data(store, &chain->context.TrustStatus);
    X509_STORE_CTX_set_verify_cb(store, CollectFaults);
    built = X509_verify_cert(store) >= 0;
  }
  X509_STORE_CTX_free(store);
  X509_STORE_free(trust);
  if (!built) {
    delete chain;
    return FALSE;
  }
  X509_up_ref(certificate->x509);
  chain->leaf = certificate->x509;
  ListObject(chain);
  *chainContext = &chain->context;
  return TRUE;
}

w32::BOOL w32::CertVerifyCertificateChainPolicy(LPCSTR policyOid, PCCERT_CHAIN_CONTEXT chainContext,
                                                PCERT_CHAIN_POLICY_PARA policyPara,
                                                PCERT_CHAIN_POLICY_STATUS policyStatus) {
  using namespace layer;
  CertificateChain* chain = FromChain(chainContext);
  // The policy is compared as a pointer, since these identifiers are small integers cast to a
  // string type and cannot be read as text.
  if (policyOid != CERT_CHAIN_POLICY_SSL || chain == nullptr || policyStatus == nullptr) return FALSE;
  LONG error = PolicyError(chain->context.TrustStatus.dwErrorStatus);
  const auto* ssl = policyPara != nullptr ? static_cast<const SSL_EXTRA_CERT_CHAIN_POLICY_PARA*>(policyPara->pvExtraPolicyPara)
                                          : nullptr;
  // The name is checked only when the chain has no fault and the caller gave a name; with no name
  // the result rests on the chain alone.
  if (error == 0 && ssl != nullptr && ssl->pwszServerName != nullptr &&
      !NameMatches(chain->leaf, Narrow(ssl->pwszServerName))) {
    error = CERT_E_CN_NO_MATCH;
  }
  // A failed policy is still a successful call: the verdict is in dwError and the function returns
  // TRUE.
  policyStatus->dwError = static_cast<DWORD>(error);
  policyStatus->lChainIndex = error != 0 ? 0 : -1;
  policyStatus->lElementIndex = error != 0 ? 0 : -1;
  return TRUE;
}

void w32::CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chainContext) {
  using namespace layer;
  CertificateChain* chain = FromChain(chainContext);
  if (chain == nullptr) return;
  // Unlisted before the delete, so that no lookup accepts a dying object and a new one at the same
  // address keeps its entry. A second free finds nothing listed and does nothing.
  UnlistObject(chain);
  delete chain;
}

w32::BOOL w32::CertFreeCertificateContext(PCCERT_CONTEXT context) {
  using namespace layer;
  Certificate* certificate = FromContext(context);
  if (certificate != nullptr) {
    UnlistObject(certificate);
    delete certificate;
  }
  return TRUE;
}

w32::LONG w32::CertVerifyTimeValidity(LPFILETIME time, PCERT_INFO certificate) {
  using namespace layer;
  FILETIME now = FileTimeOf(std::time(nullptr));
  if (time == nullptr) time = &now;
  if (Ticks(*time) < Ticks(certificate->NotBefore)) return -1;
  return Ticks(*time) > Ticks(certificate->NotAfter) ? 1 : 0;
}

w32::BOOL w32::CryptHashCertificate2(LPCWSTR hashAlgorithm, DWORD, void*, const BYTE* encoded, DWORD encodedSize,
                                     BYTE* hash, DWORD* hashSize) {
  const DWORD sha256Size = 32;
  if (hashAlgorithm == nullptr || std::wcscmp(hashAlgorithm, L"SHA256") != 0 || hashSize == nullptr ||
      (encoded == nullptr && encodedSize != 0)) {
    return FALSE;
  }
  // The usual two calls: a null hash asks for the size and succeeds, while a buffer that is too
  // small, say 20 bytes, fails but still learns that 32 are needed.
  if (hash == nullptr || *hashSize < sha256Size) {
    bool sizing = hash == nullptr;
    *hashSize = sha256Size;
    return sizing ? TRUE : FALSE;
  }
  unsigned int length = 0;
  if (EVP_Digest(encoded, encodedSize, hash, &length, EVP_sha256(), nullptr) != 1) return FALSE;
  *hashSize = length;
  return TRUE;
}
