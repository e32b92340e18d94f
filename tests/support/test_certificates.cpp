// The test CA and its server certificates: P-256 keys, fixed validity dates, one openssl call each.
#include "support/test_certificates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

const char* Name(ServerCertificate which) {
  switch (which) {
    case ServerCertificate::kGood: return "good";
    case ServerCertificate::kExpired: return "expired";
    case ServerCertificate::kWrongName: return "wrongname";
    case ServerCertificate::kSelfSigned: return "selfsigned";
  }
  return "";
}

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

const char kKey[] = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

}  // namespace

TestCertificates::TestCertificates() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tindrell-certs-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  caFile_ = dir_ + "/ca.pem";
  std::ofstream(dir_ + "/ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << dir_
                                  << "/index.txt\nnew_certs_dir = " << dir_ << "\nserial = " << dir_
                                  << "/serial\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                                     "unique_subject = no\n[any]\ncommonName = supplied\n";
  std::ofstream(dir_ + "/index.txt");
  std::ofstream(dir_ + "/serial") << "1000\n";
  const std::string d = dir_ + "/";
  Run("openssl req -x509 " + std::string(kKey) + " -keyout " + d + "ca.key -out " + caFile_ +
      " -days 3650 -subj '/CN=Tindrell Test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  struct Leaf {
    ServerCertificate which;
    const char* names;
    const char* dates;
  };
  const Leaf leaves[] = {
      {ServerCertificate::kGood, "DNS:localhost,IP:127.0.0.1", "-startdate 20200101000000Z -enddate 20991231000000Z"},
      {ServerCertificate::kExpired, "DNS:localhost,IP:127.0.0.1",
       "-startdate 20200101000000Z -enddate 20200201000000Z"},
      {ServerCertificate::kWrongName, "DNS:mail.example.invalid",
       "-startdate 20200101000000Z -enddate 20991231000000Z"},
  };
  for (const Leaf& leaf : leaves) {
    std::string base = d + Name(leaf.which);
    Run("openssl req -new " + std::string(kKey) + " -keyout " + base + ".key -out " + base +
        ".csr -subj /CN=localhost -addext subjectAltName=" + leaf.names + " -addext extendedKeyUsage=serverAuth");
    Run("openssl ca -batch -notext -config " + d + "ca.cnf -cert " + caFile_ + " -keyfile " + d + "ca.key -in " +
        base + ".csr -out " + base + ".pem " + leaf.dates);
  }
  std::string self = d + Name(ServerCertificate::kSelfSigned);
  Run("openssl req -x509 " + std::string(kKey) + " -keyout " + self + ".key -out " + self +
      ".pem -days 3650 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestCertificates::CertificateFile(ServerCertificate which) const {
  return dir_ + "/" + Name(which) + ".pem";
}

std::string TestCertificates::KeyFile(ServerCertificate which) const { return dir_ + "/" + Name(which) + ".key"; }

std::string TestCertificates::Fingerprint(ServerCertificate which) const {
  std::string printed = Capture("openssl x509 -noout -fingerprint -sha256 -in " + CertificateFile(which));
  std::string hex;
  for (size_t i = printed.find('='); i != std::string::npos && i + 1 < printed.size(); i++) {
    char c = printed[i + 1];
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  return hex;
}

TestCertificates& SharedCertificates() {
  static TestCertificates certificates;
  return certificates;
}

TrustOnly::TrustOnly(const std::string& caFile) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  hadFile_ = file != nullptr;
  hadDir_ = dir != nullptr;
  if (hadFile_) oldFile_ = file;
  if (hadDir_) oldDir_ = dir;
  setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
}

TrustOnly::~TrustOnly() {
  if (hadFile_) setenv("SSL_CERT_FILE", oldFile_.c_str(), 1);
  else unsetenv("SSL_CERT_FILE");
  if (hadDir_) setenv("SSL_CERT_DIR", oldDir_.c_str(), 1);
  else unsetenv("SSL_CERT_DIR");
}

}  // namespace test_support
