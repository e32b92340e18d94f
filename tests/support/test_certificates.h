// Certificates for TLS tests, made with the openssl command in a temporary folder: a test CA and
// server certificates for "localhost" and 127.0.0.1 (good, expired, not valid yet, for another name,
// self-signed, one from a second CA that nothing trusts, weak ones, one with 850 names as shared
// hosting has, and one for ::1).
#pragma once
#include <string>

namespace test_support {

enum class ServerCertificate {
  kGood,
  kExpired,
  kWrongName,
  kSelfSigned,
  kUnknownIssuer,
  kNotYetValid,
  kSha1Chain,  // RSA-2048, signed with SHA-1 by an intermediate that the CA signed with SHA-1; the file holds both
  kRsa1024,    // an RSA key of 1024 bits, signed with SHA-256 by the CA
  kManyNames,  // localhost and 127.0.0.1 among 850 names: a certificate of about 36 KB, a flight past 32 KB
  kIpv6,       // localhost and ::1
};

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
