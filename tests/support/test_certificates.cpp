// The test CA and its server certificates: P-256 keys, fixed validity dates, one openssl call each
// (again for a signature that Wine could not check).
#include "support/test_certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

// Builds a temporary folder of keys and certificates by running openssl, and can point OpenSSL's
// default trust at one CA file. The enum value picks a file stem, which the constructor,
// CertificateFile and KeyFile all use. The constructor works in order: authorities, then the SHA-1
// intermediate, then the certificates they issue, since each signing needs its issuer's
// certificate and key on disk. Signing goes through a loop that repeats until the signature has
// full-length halves. TrustOnly changes environment variables for the whole process and restores
// them at the end of its scope.
const char* Name(ServerCertificate which) {
  switch (which) {
    case ServerCertificate::kGood: return "good";
    case ServerCertificate::kExpired: return "expired";
    case ServerCertificate::kWrongName: return "wrongname";
    case ServerCertificate::kSelfSigned: return "selfsigned";
    case ServerCertificate::kUnknownIssuer: return "unknownissuer";
    case ServerCertificate::kNotYetValid:
      return "notyetvalid";
    case ServerCertificate::kSha1Chain:
      return "sha1chain";
    case ServerCertificate::kRsa1024:
      return "rsa1024";
    case ServerCertificate::kManyNames:
      return "manynames";
    case ServerCertificate::kIpv6:
      return "ipv6";
  }
  return "";
}

void Run(const std::string& command) {
  // Output is discarded, so the exception's text carries the whole command; it can be run by hand
  // to see the error.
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

// P-256 for whatever is not given another key; -nodes leaves the key file unencrypted, so that
// nothing asks for a passphrase.
const char kKey[] = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

// Whether each half of the certificate's P-256 signature fills its 32 bytes.
bool WholeSignature(const std::string& file) {
  // PEM_read_X509 takes the first certificate in the file. A missing or unreadable one counts as
  // not whole.
  FILE* in = fopen(file.c_str(), "r");
  X509* certificate = in != nullptr ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr;
  if (in != nullptr) fclose(in);
  if (certificate == nullptr) return false;
  const ASN1_BIT_STRING* bits = nullptr;
  // The bits belong to the certificate, so it may be freed only after they are decoded.
  X509_get0_signature(&bits, nullptr, certificate);
  const unsigned char* der = ASN1_STRING_get0_data(bits);
  // Decoding gives r and s as numbers without leading zero bytes: an r whose top byte is 0
  // measures 31 bytes and fails. The extra zero that DER puts before a high first bit is not
  // counted. The signature comes from the issuer's key, so this also works for RSA certificates
  // signed by a P-256 CA.
  ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(bits));
  bool whole = signature != nullptr && BN_num_bytes(ECDSA_SIG_get0_r(signature)) == 32 &&
               BN_num_bytes(ECDSA_SIG_get0_s(signature)) == 32;
  ECDSA_SIG_free(signature);
  X509_free(certificate);
  return whole;
}

// Wine's crypt32 fails a P-256 signature whose r or s is shorter than 32 bytes (about one in 128):
// such a certificate is signed again, so that the Wine run sees only signatures it can check.
void Sign(const std::string& command, const std::string& certificateFile) {
  // Each run signs afresh and overwrites the file. With about one short signature in 128, sixteen
  // in a row do not happen by chance; a command that fails outright throws from Run at once.
  for (int attempt = 0; attempt < 16; attempt++) {
    Run(command);
    if (WholeSignature(certificateFile)) return;
  }
  throw std::runtime_error("no whole signature: " + command);
}

}  // namespace

TestCertificates::TestCertificates() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tindrell-certs-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  caFile_ = dir_ + "/ca.pem";
  // The configuration for "openssl ca". Copying extensions carries the names and CA flags from the
  // request into the certificate. unique_subject = no is needed because the issued server
  // certificates share the subject localhost, and a repeated signing enters the same subject
  // again.
  std::ofstream(dir_ + "/ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << dir_
                                  << "/index.txt\nnew_certs_dir = " << dir_ << "\nserial = " << dir_
                                  << "/serial\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                                     "unique_subject = no\n[any]\ncommonName = supplied\n";
  // The database has to exist, even empty, before the first "openssl ca". The temporary streams
  // close at the end of their statements, so the files are complete by then.
  std::ofstream(dir_ + "/index.txt");
  std::ofstream(dir_ + "/serial") << "1000\n";
  const std::string d = dir_ + "/";
  // Only the first is handed out through CaFile; "otherca" exists to issue the certificate with
  // the unknown issuer.
  const std::pair<const char*, const char*> authorities[] = {{"ca", "Tindrell Test CA"}, {"otherca", "Other CA"}};
  for (const auto& [file, name] : authorities) {
    Sign("openssl req -x509 " + std::string(kKey) + " -keyout " + d + file + ".key -out " + d + file +
             ".pem -days 3650 -subj '/CN=" + name + "' -addext basicConstraints=critical,CA:TRUE"
             " -addext keyUsage=critical,keyCertSign,cRLSign",
         d + file + ".pem");
  }
  std::string manyNames = "DNS:localhost,IP:127.0.0.1";
  // 848 generated names, customer-0001 to customer-0848, and the two above make 850. At 46
  // characters each the list is about 39 KB, which still fits the 128 KB that Linux allows for a
  // single argument, here the command given to the shell.
  for (int i = 1; i <= 848; i++) {
    char name[64];
    snprintf(name, sizeof name, ",DNS:customer-%04d.shared-hosting.example.test", i);
    manyNames += name;
  }
  // The SHA-1 chain's intermediate, its request carrying its CA extensions (copied by the CA).
  Run("openssl req -new " + std::string(kKey) + " -keyout " + d + "inter.key -out " + d +
      "inter.csr -subj '/CN=Weak Intermediate' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  // Signed before the loop below, whose SHA-1 entry uses inter.pem and inter.key as its issuer.
  Sign("openssl ca -batch -notext -md sha1 -config " + d + "ca.cnf -cert " + d + "ca.pem -keyfile " + d +
           "ca.key -in " + d + "inter.csr -out " + d + "inter.pem -startdate 20200101000000Z -enddate 20991231000000Z",
       d + "inter.pem");
  // One certificate to issue: ca is the file stem of its issuer, and key and digest default to
  // P-256 and SHA-256, so a row names them only to differ.
  struct Leaf {
    ServerCertificate which;
    std::string names;
    const char* dates;
    const char* ca;
    const char* key = kKey;
    const char* digest = "sha256";
  };
  const char* always = "-startdate 20200101000000Z -enddate 20991231000000Z";
  const Leaf leaves[] = {
      {ServerCertificate::kGood, "DNS:localhost,IP:127.0.0.1", "-startdate 20200101000000Z -enddate 20991231000000Z",
       "ca"},
      {ServerCertificate::kExpired, "DNS:localhost,IP:127.0.0.1", "-startdate 20200101000000Z -enddate 20200201000000Z",
       "ca"},
      {ServerCertificate::kWrongName, "DNS:mail.example.invalid", "-startdate 20200101000000Z -enddate 20991231000000Z",
       "ca"},
      {ServerCertificate::kUnknownIssuer, "DNS:localhost,IP:127.0.0.1",
       "-startdate 20200101000000Z -enddate 20991231000000Z", "otherca"},
      {ServerCertificate::kNotYetValid, "DNS:localhost,IP:127.0.0.1",
       "-startdate 20900101000000Z -enddate 20991231000000Z", "ca"},
      {ServerCertificate::kSha1Chain, "DNS:localhost,IP:127.0.0.1", always, "inter", "-newkey rsa:2048 -nodes", "sha1"},
      {ServerCertificate::kRsa1024, "DNS:localhost,IP:127.0.0.1", always, "ca", "-newkey rsa:1024 -nodes"},
      {ServerCertificate::kManyNames, manyNames, always, "ca"},
      {ServerCertificate::kIpv6, "DNS:localhost,IP:::1", always, "ca"},
  };
  for (const Leaf& leaf : leaves) {
    std::string base = d + Name(leaf.which);
    // The names go into the shell command unquoted, so they must contain no spaces or shell
    // characters.
    Run("openssl req -new " + std::string(leaf.key) + " -keyout " + base + ".key -out " + base +
        ".csr -subj /CN=localhost -addext subjectAltName=" + leaf.names + " -addext extendedKeyUsage=serverAuth");
    // "openssl ca" takes explicit start and end dates, which the expired and not yet valid
    // certificates need. Both authorities and the intermediate share one database and serial file.
    // The intermediate is appended to the SHA-1 file only after this loop, because a signing
    // rewrites the file.
    Sign("openssl ca -batch -notext -md " + std::string(leaf.digest) + " -config " + d + "ca.cnf -cert " + d + leaf.ca +
             ".pem -keyfile " + d + leaf.ca + ".key -in " + base + ".csr -out " + base + ".pem " + leaf.dates,
         base + ".pem");
  }
  // The server sends the intermediate after its own certificate.
  std::ofstream(d + Name(ServerCertificate::kSha1Chain) + ".pem", std::ios::app)
      << std::ifstream(d + "inter.pem").rdbuf();
  // Signed with its own key, so no CA is involved; its validity runs 3650 days from the moment it
  // is made.
  std::string self = d + Name(ServerCertificate::kSelfSigned);
  Sign("openssl req -x509 " + std::string(kKey) + " -keyout " + self + ".key -out " + self +
           ".pem -days 3650 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1",
       self + ".pem");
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
  // Starts after the '=', because the label before it has hex digits of its own, such as the F of
  // "Fingerprint". Colons and the newline are dropped: "=AB:CD" gives "ABCD". Without an '=' the
  // result is empty.
  for (size_t i = printed.find('='); i != std::string::npos && i + 1 < printed.size(); i++) {
    char c = printed[i + 1];
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  return hex;
}

TestCertificates& SharedCertificates() {
  // Built once, even with several threads, and removed at normal program exit. If the constructor
  // throws, the next call tries again.
  static TestCertificates certificates;
  return certificates;
}

TrustOnly::TrustOnly(const std::string& caFile) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  hadFile_ = file != nullptr;
  hadDir_ = dir != nullptr;
  // Copied before setenv, which may invalidate the pointers from getenv.
  if (hadFile_) oldFile_ = file;
  if (hadDir_) oldDir_ = dir;
  setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  // A folder that does not exist keeps the system's certificate directory from adding trust.
  // OpenSSL consults both variables when default paths are loaded, so this object must exist
  // before that.
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
}

TrustOnly::~TrustOnly() {
  if (hadFile_) setenv("SSL_CERT_FILE", oldFile_.c_str(), 1);
  else unsetenv("SSL_CERT_FILE");
  if (hadDir_) setenv("SSL_CERT_DIR", oldDir_.c_str(), 1);
  else unsetenv("SSL_CERT_DIR");
}

}  // namespace test_support
