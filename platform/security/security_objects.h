// The objects behind SSPI's handles and crypt32's contexts, shared by the security/ files.
#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

#include "win32_decls.h"

namespace layer {

struct TlsCredential {
  static constexpr w32::ULONG_PTR kTag = 0x43726564;  // which object a handle names
  SSL_CTX* ctx = nullptr;
  w32::DWORD protocols = 0;  // SP_PROT_TLS1_2_CLIENT and SP_PROT_TLS1_3_CLIENT, as allowed
  bool manualValidation = false;
  ~TlsCredential() { SSL_CTX_free(ctx); }
};

struct TlsContext {
  static constexpr w32::ULONG_PTR kTag = 0x43747874;
  enum State { kHandshake, kOpen, kPeerClosed, kShutdownRequested, kClosed };
  TlsCredential* credential = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // the peer's records, fed one at a time; owned by ssl
  BIO* out = nullptr;  // what goes to the peer; owned by ssl
  State state = kHandshake;
  bool manualValidation = false;
  ~TlsContext() { SSL_free(ssl); }
};

// A certificate as CERT_CONTEXT, with the chain the server sent for building its path and the
// security level of the connection it came from, which its chain is held to.
struct Certificate {
  w32::CERT_CONTEXT context{};  // first, so that a PCCERT_CONTEXT leads back here
  w32::CERT_INFO info{};        // its validity only
  X509* x509 = nullptr;
  STACK_OF(X509)* sent = nullptr;
  int securityLevel = 0;
  std::vector<unsigned char> der;
  ~Certificate() {
    X509_free(x509);
    sk_X509_pop_free(sent, X509_free);
  }
};

struct CertificateChain {
  w32::CERT_CHAIN_CONTEXT context{};  // first, as above
  X509* leaf = nullptr;
  ~CertificateChain() { X509_free(leaf); }
};

// Handles are the objects' addresses, valid only while listed here.
void ListObject(const void* object);
void UnlistObject(const void* object);
bool IsListed(const void* object);

template <typename T>
T* FromSecHandle(const w32::SecHandle* handle) {
  if (handle == nullptr) return nullptr;
  T* object = reinterpret_cast<T*>(handle->dwLower);
  return handle->dwUpper == T::kTag && IsListed(object) ? object : nullptr;
}
template <typename T>
void ToSecHandle(T* object, w32::SecHandle* handle) {
  ListObject(object);
  handle->dwLower = reinterpret_cast<w32::ULONG_PTR>(object);
  handle->dwUpper = T::kTag;
}
// Frees the object a handle names; a handle that names none of this kind is refused.
template <typename T>
w32::SECURITY_STATUS DeleteFromSecHandle(w32::SecHandle* handle) {
  T* object = FromSecHandle<T>(handle);
  if (object == nullptr) return SEC_E_INVALID_HANDLE;
  UnlistObject(object);
  delete object;
  return SEC_E_OK;
}

// A certificate object for the peer of an open connection.
Certificate* NewPeerCertificate(SSL* ssl);

}  // namespace layer
