// The security layer's SSPI contract table (sspi_contract_cases.h), in process against the
// scripted TLS server with OpenSSL's default trust pointed at the test CA.

#include <gtest/gtest.h>

#include "platform/sspi/loopback_transport.h"
#include "platform/sspi/sspi_contract_cases.h"
#include "support/case_name.h"

namespace {

class SspiContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(SspiContract, Holds) {
  test_support::TrustOnly trust(ContractCertificates().CaFile());
  test_support::TlsServerScript script;
  SspiClientOptions options;
  ArrangeCase(GetParam(), script, options);
  test_support::TlsServer server(script);
  LoopbackTransport transport(server.Port());
  ASSERT_TRUE(transport.Connected());
  GetParam().expect(RunSspiClient(transport, options), server, PackageGaps{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SspiContract, ::testing::ValuesIn(ContractCases()), test_support::CaseName());

}  // namespace
