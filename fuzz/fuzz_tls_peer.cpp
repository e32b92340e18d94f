// The TLS fuzz targets' server side: its certificate and context, made on first use.
#include "fuzz_tls_peer.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Creates one TLS server context per process by having the openssl command write a key and
// certificate to a temporary folder and loading both. Every caller shares that context, so the
// fingerprint, taken from its certificate, matches what a handshake presents; asking for the
// fingerprint first builds the context too. A failed command or file load aborts the process
// rather than letting a target run without a server.
SSL_CTX* FuzzServerContext() {
  static SSL_CTX* ctx = [] {
    // A folder of this process's own: targets run side by side, each making its certificate.
    std::string dir = (std::filesystem::temp_directory_path() / "tindrell-fuzz-tls-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost"
                       " -days 3650 -keyout " + dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) std::abort();
    SSL_CTX* made = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(made, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(made, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
      std::abort();
    }
    // The context holds the parsed key and certificate in memory by now, so the files are no
    // longer needed.
    std::filesystem::remove_all(dir);
    return made;
  }();
  return ctx;
}

std::string FuzzServerFingerprint() {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(SSL_CTX_get0_certificate(FuzzServerContext()), EVP_sha256(), hash, &length) != 1) std::abort();
  std::string hex;
  // Two digits and the terminator: byte 0x0A becomes "0A", and a 32-byte digest gives 64
  // characters.
  char digits[3];
  for (unsigned int i = 0; i < length; i++) {
    snprintf(digits, sizeof digits, "%02X", hash[i]);
    hex += digits;
  }
  return hex;
}

std::string DrainBio(BIO* bio) {
  // Reading removes the bytes from the BIO, so the next call returns only what was written since.
  std::string bytes(BIO_ctrl_pending(bio), '\0');
  if (!bytes.empty()) BIO_read(bio, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}
