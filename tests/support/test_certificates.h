// Certificates for TLS tests, made with the openssl command in a temporary folder: a test CA and
// server certificates for "localhost" and 127.0.0.1 (good, expired, for another name, self-signed,
// and one from a second CA that nothing trusts).
#pragma once
#include <string>

namespace test_support {

enum class ServerCertificate { kGood, kExpired, kWrongName, kSelfSigned, kUnknownIssuer };

class TestCertificates {
 public:
  TestCertificates();   // throws when the openssl command fails
  ~TestCertificates();  // removes the folder
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& CaFile() const { return caFile_; }
  std::string CertificateFile(ServerCertificate which) const;
  std::string KeyFile(ServerCertificate which) const;
  // The SHA-256 fingerprint as the openssl command prints it, hex digits without colons, upper case.
  std::string Fingerprint(ServerCertificate which) const;

 private:
  std::string dir_;
  std::string caFile_;
};

// One set for the whole test binary, made on first use.
TestCertificates& SharedCertificates();

// Points OpenSSL's default trust at the test CA alone (SSL_CERT_FILE) while it lives.
class TrustOnly {
 public:
  explicit TrustOnly(const std::string& caFile);
  ~TrustOnly();
  TrustOnly(const TrustOnly&) = delete;
  TrustOnly& operator=(const TrustOnly&) = delete;

 private:
  std::string oldFile_, oldDir_;
  bool hadFile_, hadDir_;
};

}  // namespace test_support
