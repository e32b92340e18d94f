// The layer keeps one trust store for the process; it must still follow OpenSSL's default paths when they
// name another file, and a file changed in place, both for the handshake's check and for the chain calls.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sspi/loopback_transport.h"
#include "platform/sspi/sspi_client.h"
#include "support/case_name.h"
#include "support/temp_store.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "win32_decls.h"

namespace {

using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::TlsServer;

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

// A handshake with the good certificate; the result tells whether the trust took it.
SspiClientResult Connect(bool manualValidation) {
  TlsServer server(test_support::OkThenCloseNotify(Certificates().CertificateFile(ServerCertificate::kGood),
                                                   Certificates().KeyFile(ServerCertificate::kGood)));
  LoopbackTransport transport(server.Port());
  SspiClientOptions options;
  options.serverName = "localhost";
  options.manualValidation = manualValidation;
  return RunSspiClient(transport, options);
}

struct TrustCase {
  const char* name;
  bool manualValidation;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class TrustSource : public ::testing::TestWithParam<TrustCase> {
 protected:
  bool Trusted() {
    SspiClientResult r = Connect(GetParam().manualValidation);
    if (GetParam().manualValidation) return r.handshake == SEC_E_OK && r.policyError == 0;
    return r.handshake == SEC_E_OK;
  }
};

TEST_P(TrustSource, FollowsTheNamedFileAndItsContents) {
  TempDir dir;
  std::string file = dir.Path() + "/trust.pem";
  std::string other = Certificates().CertificateFile(ServerCertificate::kSelfSigned);
  std::filesystem::copy_file(Certificates().CaFile(), file);
  {
    test_support::TrustOnly trust(file);
    EXPECT_TRUE(Trusted());
    {
      test_support::TrustOnly elsewhere(other);
      EXPECT_FALSE(Trusted()) << "another file named";
    }
    EXPECT_TRUE(Trusted()) << "the first file named again";
    WriteFileBytes(file, ReadFileBytes(other));
    EXPECT_FALSE(Trusted()) << "the file rewritten";
  }
}

const TrustCase kTrustCases[] = {{"Handshake", false}, {"ChainCalls", true}};

INSTANTIATE_TEST_SUITE_P(Validation, TrustSource, ::testing::ValuesIn(kTrustCases), test_support::CaseName());

}  // namespace
