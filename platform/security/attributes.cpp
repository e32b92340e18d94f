// QueryContextAttributesA: stream sizes, the server's certificate, the protocol and the suite.
// Only AEAD suites are offered (credentials.cpp), so header and trailer sizes are exact.
#include <openssl/ssl.h>

#include <cstring>

#include "security/security_objects.h"
#include "security/stream_sizes.h"

namespace layer {

// Starts from the TLS 1.2 ChaCha20-Poly1305 layout, a 5-byte record header and a 16-byte tag, and
// adjusts it for the other suites. A full record of 16384 bytes thus takes 16384 + 5 + 17 = 16406
// bytes under TLS 1.3, and 16384 + 13 + 16 = 16413 under TLS 1.2 with AES-GCM.
w32::SecPkgContext_StreamSizes StreamSizesOf(const SSL* ssl) {
  w32::SecPkgContext_StreamSizes sizes{5, 16, 16384, 4, 1};
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  if (SSL_version(ssl) == TLS1_3_VERSION) {
    sizes.cbTrailer = 17;  // the inner content type and the tag
  } else if (cipher != nullptr && SSL_CIPHER_get_cipher_nid(cipher) != NID_chacha20_poly1305) {
    sizes.cbHeader = 13;  // the explicit nonce of TLS 1.2's AES-GCM
  }
  return sizes;
}

namespace {

using namespace w32;

// Copies at most capacity - 1 characters and then ends the text, so capacity must be at least 1. A
// null text gives an empty one.
void Widen(const char* text, WCHAR* out, size_t capacity) {
  size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; i++) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

// Everything but TLS 1.3 counts as TLS 1.2, which holds only while the credentials refuse older
// protocols.
DWORD ProtocolOf(const SSL* ssl) { return SSL_version(ssl) == TLS1_3_VERSION ? SP_PROT_TLS1_3_CLIENT : SP_PROT_TLS1_2_CLIENT; }

}  // namespace
}  // namespace layer

w32::SECURITY_STATUS w32::QueryContextAttributesA(PCtxtHandle context, ULONG attribute, void* buffer) {
  using namespace layer;
  TlsContext* tls = FromSecHandle<TlsContext>(context);
  if (tls == nullptr) return SEC_E_INVALID_HANDLE;
  if (buffer == nullptr) return SEC_E_INVALID_TOKEN;
  // Version, suite and peer certificate are settled only by the handshake. A context that is
  // shutting down or closed still answers.
  if (tls->state == TlsContext::kHandshake) return SEC_E_UNSUPPORTED_FUNCTION;
  const SSL_CIPHER* cipher = SSL_get_current_cipher(tls->ssl);
  switch (attribute) {
    case SECPKG_ATTR_STREAM_SIZES:
      *static_cast<SecPkgContext_StreamSizes*>(buffer) = StreamSizesOf(tls->ssl);
      return SEC_E_OK;
    case SECPKG_ATTR_REMOTE_CERT_CONTEXT: {
      // Each query makes a new listed object, which the caller gives back with
      // CertFreeCertificateContext.
      Certificate* certificate = NewPeerCertificate(tls->ssl);
      if (certificate == nullptr) return SEC_E_NO_CREDENTIALS;
      *static_cast<PCCERT_CONTEXT*>(buffer) = &certificate->context;
      return SEC_E_OK;
    }
    case SECPKG_ATTR_CONNECTION_INFO: {
      SecPkgContext_ConnectionInfo info{};
      info.dwProtocol = ProtocolOf(tls->ssl);
      info.dwCipherStrength = cipher != nullptr ? static_cast<DWORD>(SSL_CIPHER_get_bits(cipher, nullptr)) : 0;
      *static_cast<SecPkgContext_ConnectionInfo*>(buffer) = info;
      return SEC_E_OK;
    }
    case SECPKG_ATTR_CIPHER_INFO: {
      auto* info = static_cast<SecPkgContext_CipherInfo*>(buffer);
      std::memset(info, 0, sizeof *info);
      info->dwVersion = 1;
      // This is the protocol's number on the wire, 0x0303 for TLS 1.2, unlike the SP_PROT_* flag
      // that the connection info carries.
      info->dwProtocol = static_cast<DWORD>(SSL_version(tls->ssl));
      if (cipher != nullptr) {
        info->dwCipherSuite = SSL_CIPHER_get_protocol_id(cipher);
        info->dwBaseCipherSuite = info->dwCipherSuite;
        info->dwCipherLen = static_cast<DWORD>(SSL_CIPHER_get_bits(cipher, nullptr));
        Widen(SSL_CIPHER_standard_name(cipher), info->szCipherSuite, SZ_ALG_MAX_SIZE);
      }
      return SEC_E_OK;
    }
    default: return SEC_E_UNSUPPORTED_FUNCTION;
  }
}
