// The security layer's SSPI contract, as a table against the scripted TLS server: how records meet
// the wire (every byte, two in one read, a handshake in pieces), the close notify, a reset, a plain
// server, and each certificate under automatic and manual validation.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/sspi/loopback_transport.h"
#include "platform/sspi/sspi_client.h"
#include "support/case_name.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "win32_decls.h"

namespace {

using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::TlsServer;
using test_support::TlsServerScript;

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

const char kFirst[] = "+OK first\r\n";
const char kSecond[] = "+OK second\r\n";

struct ContractCase {
  const char* name;
  std::function<void(TlsServerScript&, SspiClientOptions&)> arrange;
  std::function<void(const SspiClientResult&, TlsServer&)> expect;
};

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.name; }

void ExpectBothRecordsAndClose(const SspiClientResult& r) {
  EXPECT_EQ(r.handshake, SEC_E_OK);
  EXPECT_EQ(r.text, std::string(kFirst) + kSecond);
  EXPECT_TRUE(r.contextExpired);
  EXPECT_TRUE(r.closeNotifySent);
}

const ContractCase kCases[] = {
    {"WholeRecords", [](TlsServerScript&, SspiClientOptions&) {},
     [](const SspiClientResult& r, TlsServer& server) {
       ExpectBothRecordsAndClose(r);
       EXPECT_EQ(r.protocol, "TLSv1.3");
       EXPECT_EQ(r.suite, "TLS_AES_256_GCM_SHA384");
       EXPECT_GE(r.renegotiations, 1) << "the server's tickets";
       EXPECT_TRUE(server.WaitDone(5000));
       EXPECT_TRUE(server.ClientClosedCleanly());
     }},
    {"EveryByteSplit",
     [](TlsServerScript& s, SspiClientOptions& o) {
       s.handshakeFraming = s.recordFraming = TlsServerScript::kEveryByte;
       o.chunk = 1;
     },
     [](const SspiClientResult& r, TlsServer&) {
       ExpectBothRecordsAndClose(r);
       EXPECT_GE(r.incompleteHandshake, 100);
       EXPECT_GE(r.incompleteRecords, 2 * 10);
     }},
    {"AllRecordsInOneRead",
     [](TlsServerScript& s, SspiClientOptions& o) {
       s.recordsInOneWrite = true;
       o.readToEnd = true;
     },
     [](const SspiClientResult& r, TlsServer&) {
       ExpectBothRecordsAndClose(r);
       EXPECT_GE(r.extraRecords, 2) << "each record but the last leaves the rest as extra";
       EXPECT_EQ(r.incompleteRecords, 0);
     }},
    {"HandshakeInPieces", [](TlsServerScript& s, SspiClientOptions&) { s.handshakeFraming = TlsServerScript::kPieces; },
     [](const SspiClientResult& r, TlsServer&) {
       ExpectBothRecordsAndClose(r);
       EXPECT_GE(r.incompleteHandshake, 1);
     }},
    {"Tls12", [](TlsServerScript& s, SspiClientOptions&) { s.tls12Only = true; },
     [](const SspiClientResult& r, TlsServer&) {
       ExpectBothRecordsAndClose(r);
       EXPECT_EQ(r.protocol, "TLSv1.2");
       EXPECT_EQ(r.suite.rfind("TLS_ECDHE_", 0), 0u) << r.suite;
       EXPECT_EQ(r.renegotiations, 0);
     }},
    {"EncryptedLineAndAnswer",
     [](TlsServerScript& s, SspiClientOptions& o) {
       s.records = {kFirst};
       s.closeNotify = false;
       s.reply = [](const std::string& line) { return line == "QUIT\r\n" ? "+OK bye\r\n" : "-ERR\r\n"; };
       o.send = "QUIT\r\n";
     },
     [](const SspiClientResult& r, TlsServer& server) {
       EXPECT_EQ(r.text, std::string(kFirst) + "+OK bye\r\n");
       EXPECT_TRUE(r.contextExpired);
       EXPECT_TRUE(server.WaitDone(5000));
       EXPECT_EQ(server.Lines(), std::vector<std::string>{"QUIT\r\n"});
     }},
    {"ResetMidHandshake", [](TlsServerScript& s, SspiClientOptions&) { s.resetMidHandshake = true; },
     [](const SspiClientResult& r, TlsServer&) {
       EXPECT_EQ(r.handshake, SEC_E_INCOMPLETE_MESSAGE);
       EXPECT_TRUE(r.transportFailed || r.peerClosed);
       EXPECT_EQ(r.text, "");
     }},
    {"PlainTextServer", [](TlsServerScript& s, SspiClientOptions&) { s.plainText = "+OK POP3 ready\r\n"; },
     [](const SspiClientResult& r, TlsServer&) { EXPECT_EQ(r.handshake, SEC_E_ILLEGAL_MESSAGE); }},
    {"ExpiredRefused",
     [](TlsServerScript& s, SspiClientOptions&) {
       s.certificateFile = Certificates().CertificateFile(ServerCertificate::kExpired);
       s.keyFile = Certificates().KeyFile(ServerCertificate::kExpired);
     },
     [](const SspiClientResult& r, TlsServer&) { EXPECT_EQ(r.handshake, SEC_E_CERT_EXPIRED); }},
    {"WrongNameRefused",
     [](TlsServerScript& s, SspiClientOptions&) {
       s.certificateFile = Certificates().CertificateFile(ServerCertificate::kWrongName);
       s.keyFile = Certificates().KeyFile(ServerCertificate::kWrongName);
     },
     [](const SspiClientResult& r, TlsServer&) { EXPECT_EQ(r.handshake, SEC_E_WRONG_PRINCIPAL); }},
    {"SelfSignedRefused",
     [](TlsServerScript& s, SspiClientOptions&) {
       s.certificateFile = Certificates().CertificateFile(ServerCertificate::kSelfSigned);
       s.keyFile = Certificates().KeyFile(ServerCertificate::kSelfSigned);
     },
     [](const SspiClientResult& r, TlsServer&) { EXPECT_EQ(r.handshake, SEC_E_UNTRUSTED_ROOT); }},
};

class SspiContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(SspiContract, Holds) {
  test_support::TrustOnly trust(Certificates().CaFile());
  TlsServerScript script;
  script.certificateFile = Certificates().CertificateFile(ServerCertificate::kGood);
  script.keyFile = Certificates().KeyFile(ServerCertificate::kGood);
  script.records = {kFirst, kSecond};
  script.closeNotify = true;
  SspiClientOptions options;
  options.serverName = "localhost";
  GetParam().arrange(script, options);
  TlsServer server(script);
  LoopbackTransport transport(server.Port());
  ASSERT_TRUE(transport.Connected());
  SspiClientResult result = RunSspiClient(transport, options);
  GetParam().expect(result, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, SspiContract, ::testing::ValuesIn(kCases), test_support::CaseName());

struct ManualCase {
  const char* name;
  ServerCertificate certificate;
  const char* serverName;
  w32::LONG policyError;
};

const ManualCase kManualCases[] = {
    {"Good", ServerCertificate::kGood, "localhost", 0},
    {"GoodByAddress", ServerCertificate::kGood, "127.0.0.1", 0},
    {"Expired", ServerCertificate::kExpired, "localhost", CERT_E_EXPIRED},
    {"WrongName", ServerCertificate::kWrongName, "localhost", CERT_E_CN_NO_MATCH},
    {"SelfSigned", ServerCertificate::kSelfSigned, "localhost", CERT_E_UNTRUSTEDROOT},
};

void PrintTo(const ManualCase& c, std::ostream* out) { *out << c.name; }

class ManualValidation : public ::testing::TestWithParam<ManualCase> {};

// The handshake accepts every certificate; the chain calls tell them apart, and the hash is the certificate's.
TEST_P(ManualValidation, ChainPolicyNamesTheFault) {
  test_support::TrustOnly trust(Certificates().CaFile());
  TlsServerScript script;
  script.certificateFile = Certificates().CertificateFile(GetParam().certificate);
  script.keyFile = Certificates().KeyFile(GetParam().certificate);
  script.records = {kFirst};
  script.closeNotify = true;
  TlsServer server(script);
  LoopbackTransport transport(server.Port());
  SspiClientOptions options;
  options.serverName = GetParam().serverName;
  options.manualValidation = true;
  SspiClientResult result = RunSspiClient(transport, options);
  EXPECT_EQ(result.handshake, SEC_E_OK);
  EXPECT_EQ(result.policyError, static_cast<unsigned long>(static_cast<w32::DWORD>(GetParam().policyError)));
  EXPECT_EQ(result.fingerprint, Certificates().Fingerprint(GetParam().certificate));
  EXPECT_EQ(result.text, GetParam().policyError == 0 ? kFirst : "");
}

INSTANTIATE_TEST_SUITE_P(Certificates, ManualValidation, ::testing::ValuesIn(kManualCases), test_support::CaseName());

}  // namespace
