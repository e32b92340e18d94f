// The security layer against a real server: Dovecot with ssl = required, reached on its TLS port
// from the first byte and on its plain port after STLS; a pipelined login over TLS gives the count.

#include <gtest/gtest.h>

#include "platform/sspi/loopback_transport.h"
#include "platform/sspi/sspi_client.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/test_certificates.h"
#include "win32_decls.h"

namespace {

using test_support::ServerCertificate;

struct DovecotCase {
  const char* name;
  bool startTls;  // the plain port and STLS, else the TLS port
};

const DovecotCase kCases[] = {{"TlsFromTheFirstByte", false}, {"StlsOnThePlainPort", true}};

class SspiAgainstDovecot : public ::testing::TestWithParam<DovecotCase> {};

TEST_P(SspiAgainstDovecot, PipelinedLoginOverTlsGivesTheCount) {
  test_support::TestCertificates certificates;
  test_support::TrustOnly trust(certificates.CaFile());
  Dovecot server(
      {{"jo", "pw", 2}}, "127.0.0.1",
      {certificates.CertificateFile(ServerCertificate::kGood), certificates.KeyFile(ServerCertificate::kGood)});
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  LoopbackTransport transport(GetParam().startTls ? server.Port() : server.TlsPort());
  ASSERT_TRUE(transport.Connected());
  if (GetParam().startTls) {
    EXPECT_EQ(transport.Line().rfind("+OK", 0), 0u);
    ASSERT_TRUE(transport.Send("STLS\r\n", 6));
    EXPECT_EQ(transport.Line().rfind("+OK", 0), 0u);
  }
  SspiClientOptions options;
  options.serverName = "localhost";
  options.send = "USER jo\r\nPASS pw\r\nSTAT\r\nQUIT\r\n";
  SspiClientResult result = RunSspiClient(transport, options);
  EXPECT_EQ(result.handshake, SEC_E_OK);
  EXPECT_EQ(result.protocol, "TLSv1.3");
  EXPECT_NE(result.text.find("+OK 2 "), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("+OK Logging out"), std::string::npos) << result.text;
  EXPECT_TRUE(result.contextExpired || result.peerClosed);
  EXPECT_FALSE(result.transportFailed);
}

// The fixture's plain port offers STLS. (Dovecot counts loopback as secure and would take a login in
// clear even so: that no login goes out in clear is for the client's side to show.)
TEST(DovecotWithTls, OffersStlsOnThePlainPort) {
  test_support::TestCertificates certificates;
  Dovecot server(
      {{"jo", "pw", 2}}, "127.0.0.1",
      {certificates.CertificateFile(ServerCertificate::kGood), certificates.KeyFile(ServerCertificate::kGood)});
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  LoopbackTransport transport(server.Port());
  EXPECT_EQ(transport.Line().rfind("+OK", 0), 0u);
  ASSERT_TRUE(transport.Send("CAPA\r\n", 6));
  std::string capabilities;
  for (std::string line; (line = transport.Line()) != ".\r\n" && !line.empty();) capabilities += line;
  EXPECT_NE(capabilities.find("STLS\r\n"), std::string::npos) << capabilities;
}

INSTANTIATE_TEST_SUITE_P(Ports, SspiAgainstDovecot, ::testing::ValuesIn(kCases), test_support::CaseName());

}  // namespace
