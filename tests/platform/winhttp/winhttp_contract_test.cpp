// The WinHTTP contract table (winhttp_contract_cases.h) against our layer in process, with the test
// CA as the only trust (SSL_CERT_FILE), as the TLS layer's tests have it.
#include <gtest/gtest.h>

#include "platform/winhttp/winhttp_contract_cases.h"
#include "support/case_name.h"

namespace {

class WinHttpContract : public ::testing::TestWithParam<WinHttpCase> {};

TEST_P(WinHttpContract, Holds) {
  test_support::TrustOnly trust(WinHttpCertificates().CaFile());
  CasePeer peer(GetParam());
  WinHttpCallResult result = RunWinHttpCall(peer.Call());
  ExpectCase(GetParam(), result, peer, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpContract, ::testing::ValuesIn(WinHttpCases()), test_support::CaseName());

}  // namespace
