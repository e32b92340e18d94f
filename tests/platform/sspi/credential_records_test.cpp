// The two credential records the security layer takes, SCHANNEL_CRED (protocols allowed) and
// SCH_CREDENTIALS (protocols disabled by TLS_PARAMETERS): what each asks for is what the credential
// reports and what the handshake agrees; a record the layer does not know is refused.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sspi/loopback_transport.h"
#include "platform/sspi/sspi_client.h"
#include "support/case_name.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "win32_decls.h"

namespace {

using namespace w32;
using test_support::ServerCertificate;
using test_support::SharedCertificates;
using test_support::TlsServer;
using test_support::TlsServerScript;

// Each row of kCases builds a record. The one parameterized test acquires a credential from it,
// compares the protocols that credential reports, then gives the same record to RunSspiClient
// against a loopback server and compares what was agreed. A row that expects refusal stops after
// the acquisition. The rows return their records by value, so the pointer from newer to parameters
// is set only in the test body, once the record has its final address.
const DWORD kBoth = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

// Either record, with one TLS_PARAMETERS entry for SCH_CREDENTIALS.
struct Record {
  SCHANNEL_CRED older{};
  SCH_CREDENTIALS newer{};
  TLS_PARAMETERS parameters{};  // its application protocol names are never read: no such entry applies
  // The record in use is told by newer.dwVersion: Older leaves it 0, Newer sets a nonzero version,
  // the unknown 6 included.
  void* Data() { return newer.dwVersion != 0 ? static_cast<void*>(&newer) : static_cast<void*>(&older); }
};

Record Older(DWORD enabled) {
  Record r;
  r.older.dwVersion = SCHANNEL_CRED_VERSION;
  r.older.grbitEnabledProtocols = enabled;
  return r;
}

// Leaves pTlsParameters null although the count is 1, so the result must not reach SSPI before the
// test has set that pointer.
Record Newer(DWORD disabled, DWORD version = SCH_CREDENTIALS_VERSION) {
  Record r;
  r.newer.dwVersion = version;
  r.parameters.grbitDisabledProtocols = disabled;
  r.newer.cTlsParameters = 1;
  return r;
}

// Rows that are refused carry 0 and nullptr in protocols and agreed, which the test does not
// compare for them.
struct RecordCase {
  const char* name;
  Record (*record)();
  bool tls12Server;          // the server offers TLS 1.2 alone
  SECURITY_STATUS acquired;  // what AcquireCredentialsHandleA answers
  DWORD protocols;           // SECPKG_ATTR_SUPPORTED_PROTOCOLS, when acquired
  const char* agreed;        // the handshake's protocol; nullptr when it fails
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// ~kBoth disables every bit but the two client ones, which leaves kBoth. Disabling TLS 1.2 alone
// still gives a credential, for TLS 1.3, so against a TLS 1.2 server it is the handshake that
// fails, not the acquisition.
const RecordCase kCases[] = {
    {"OlderBoth", [] { return Older(kBoth); }, false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"OlderSystemChoice", [] { return Older(0); }, false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"OlderTls12", [] { return Older(SP_PROT_TLS1_2_CLIENT); }, false, SEC_E_OK, SP_PROT_TLS1_2_CLIENT, "TLSv1.2"},
    {"OlderOnlyOldProtocols", [] { return Older(SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT); }, false,
     SEC_E_ALGORITHM_MISMATCH, 0, nullptr},
    {"NewerBelowTls12Disabled", [] { return Newer(~kBoth); }, false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"NewerSystemDefaults", [] { return Newer(0); }, false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"NewerOnTls12Server", [] { return Newer(~kBoth); }, true, SEC_E_OK, kBoth, "TLSv1.2"},
    {"NewerTls13Disabled", [] { return Newer(SP_PROT_TLS1_3_CLIENT); }, false, SEC_E_OK, SP_PROT_TLS1_2_CLIENT,
     "TLSv1.2"},
    {"NewerTls12DisabledOnTls12Server", [] { return Newer(SP_PROT_TLS1_2_CLIENT); }, true, SEC_E_OK,
     SP_PROT_TLS1_3_CLIENT, nullptr},
    {"NewerEverythingDisabled", [] { return Newer(0xFFFFFFFF); }, false, SEC_E_ALGORITHM_MISMATCH, 0, nullptr},
    {"NewerWithoutEntries",
     [] {
       Record r = Newer(0);
       r.newer.cTlsParameters = 0;
       return r;
     },
     false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"NewerEntryForNamedProtocolsNotApplied",
     [] {
       // If this entry applied, the protocols reported would be SP_PROT_TLS1_2_CLIENT. kBoth shows
       // that an entry bound to an application protocol is passed over.
       Record r = Newer(SP_PROT_TLS1_3_CLIENT);
       r.parameters.cAlpnIds = 1;
       return r;
     },
     false, SEC_E_OK, kBoth, "TLSv1.3"},
    {"NewerDisabledCipherSettingsUnsupported",
     [] {
       Record r = Newer(0);
       // Only the count is set and the array pointer stays null; the row expects the refusal at
       // acquisition.
       r.parameters.cDisabledCrypto = 1;
       return r;
     },
     false, SEC_E_UNSUPPORTED_FUNCTION, 0, nullptr},
    {"UnknownVersion", [] { return Newer(~kBoth, 6); }, false, SEC_E_UNKNOWN_CREDENTIALS, 0, nullptr},
};

class CredentialRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CredentialRecords, AskForWhatIsAgreed) {
  const RecordCase& c = GetParam();
  test_support::TrustOnly trust(SharedCertificates().CaFile());
  Record record = c.record();
  record.newer.pTlsParameters = &record.parameters;

  CredHandle credential;
  // Fatal on a mismatch, since the query below needs a credential that was really acquired.
  ASSERT_EQ(AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                      record.Data(), nullptr, nullptr, &credential, nullptr),
            c.acquired);
  if (c.acquired != SEC_E_OK) return;
  SecPkgCred_SupportedProtocols supported{};
  EXPECT_EQ(QueryCredentialsAttributesA(&credential, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &supported), SEC_E_OK);
  EXPECT_EQ(supported.grbitProtocol, c.protocols);
  // RunSspiClient acquires its own credential from the same record, so this one is done with.
  FreeCredentialsHandle(&credential);

  TlsServerScript script =
      test_support::OkThenCloseNotify(SharedCertificates().CertificateFile(ServerCertificate::kGood),
                                      SharedCertificates().KeyFile(ServerCertificate::kGood));
  script.tls12Only = c.tls12Server;
  TlsServer server(script);
  LoopbackTransport transport(server.Port());
  SspiClientOptions options;
  options.serverName = "localhost";
  options.credentials = record.Data();
  SspiClientResult result = RunSspiClient(transport, options);
  // Only the fact of failure is held, not the status it fails with.
  if (c.agreed == nullptr) {
    EXPECT_NE(result.handshake, SEC_E_OK);
    return;
  }
  EXPECT_EQ(result.handshake, SEC_E_OK);
  EXPECT_EQ(result.protocol, c.agreed);
  EXPECT_EQ(result.text, "+OK\r\n");
}

INSTANTIATE_TEST_SUITE_P(Records, CredentialRecords, ::testing::ValuesIn(kCases), test_support::CaseName());

}  // namespace
