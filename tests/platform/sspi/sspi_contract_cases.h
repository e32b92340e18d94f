// The security layer's SSPI contract as one table: what the scripted TLS server does, what the
// client is asked, and what it must see. The same table runs in process against our layer
// (sspi_contract_test.cpp) and under Wine against Schannel (wine/sspi_contract_wine_test.cpp).
#pragma once
#include <functional>
#include <ostream>
#include <vector>

#include "platform/sspi/sspi_client.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"

// Where Wine 8's Schannel and crypt32 part from the documented behaviour that our layer keeps. The
// Wine run names them, so that each stays written down and the in-process run is held to all of it.
struct PackageGaps {
  bool noAutomaticValidation = false;  // without manual validation the handshake takes any certificate
  bool noAddressNames = false;         // the SSL policy does not match an address with the certificate's IP names
  bool closeNotifyUnreported = false;  // the close notify decrypts as SEC_E_OK, not SEC_I_CONTEXT_EXPIRED
  bool plainTextAwaited = false;       // bytes that cannot start a record are waited on as the rest of one
  bool weakKeysUnflagged = false;      // a chain asked for strong signatures passes an RSA key of 1024 bits
  bool addressSentAsName = false;      // an address given as the target name goes out as the server's name
  bool oversizedRecordInternal = false;  // a record longer than TLS allows fails as SEC_E_INTERNAL_ERROR
};

const PackageGaps kWineGaps = {.noAutomaticValidation = true,
                               .noAddressNames = true,
                               .closeNotifyUnreported = true,
                               .plainTextAwaited = true,
                               .weakKeysUnflagged = true,
                               .addressSentAsName = true,
                               .oversizedRecordInternal = true};

struct ContractCase {
  const char* name;
  std::function<void(test_support::TlsServerScript&, SspiClientOptions&)> arrange;
  std::function<void(const SspiClientResult&, test_support::TlsServer&, const PackageGaps&)> expect;
};

void PrintTo(const ContractCase& c, std::ostream* out);

const std::vector<ContractCase>& ContractCases();
// The certificates the cases use; trust the CA for the run.
test_support::TestCertificates& ContractCertificates();
// The script and options every case starts from, then the case's own arrangement.
void ArrangeCase(const ContractCase& c, test_support::TlsServerScript& script, SspiClientOptions& options);
