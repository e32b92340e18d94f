// The system's trust for the handshake's own check and for the chain calls.
#pragma once
#include <openssl/x509_vfy.h>

#include <string>

namespace layer {

// The file and folder the trust comes from: OpenSSL's defaults, or SSL_CERT_FILE and SSL_CERT_DIR when set.
std::string TrustFile();
std::string TrustDir();

// OpenSSL's default paths (SSL_CERT_FILE and SSL_CERT_DIR when set), loaded once and again only when those
// names or the file change; a new reference for the caller to free, or null.
X509_STORE* TrustStore();
// The number of the store TrustStore gives now (loading it when it changed): another number, another trust.
unsigned long TrustGeneration();

}  // namespace layer
