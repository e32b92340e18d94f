// The contract's cases: how records meet the wire (every byte, two in one read, a handshake in
// pieces, records with the handshake's last flight), the close notify, a reset, a plain server, and
// each certificate under automatic and manual validation.
#include "platform/sspi/sspi_contract_cases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win32_decls.h"

using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::TlsServer;
using test_support::TlsServerScript;

namespace {

const char kFirst[] = "+OK first\r\n";
const char kSecond[] = "+OK second\r\n";

// The server's close notify, then its end of the stream.
void ExpectCloseNotify(const SspiClientResult& r, const PackageGaps& gaps) {
  if (gaps.closeNotifyUnreported) {
    EXPECT_EQ(r.lastRecord, SEC_E_OK);
    EXPECT_TRUE(r.peerClosed);
  } else {
    EXPECT_EQ(r.lastRecord, SEC_I_CONTEXT_EXPIRED);
    EXPECT_TRUE(r.contextExpired);
  }
}

void ExpectBothRecordsAndClose(const SspiClientResult& r, const PackageGaps& gaps) {
  EXPECT_EQ(r.handshake, SEC_E_OK);
  EXPECT_EQ(r.text, std::string(kFirst) + kSecond);
  ExpectCloseNotify(r, gaps);
  EXPECT_TRUE(r.closeNotifySent);
}

// Both versions are the package's to agree (ours agrees TLS 1.3, Wine's TLS 1.2); each has its suite
// and, with TLS 1.3, the server's tickets come as SEC_I_RENEGOTIATE. Wine names the suite's hash
// "<unknown>", so a TLS 1.2 suite is held to its key exchange.
void ExpectAgreement(const SspiClientResult& r) {
  if (r.protocol == "TLSv1.3") {
    EXPECT_EQ(r.suite, "TLS_AES_256_GCM_SHA384");
    EXPECT_GE(r.renegotiations, 1) << "the server's tickets";
  } else {
    EXPECT_EQ(r.protocol, "TLSv1.2");
    EXPECT_EQ(r.suite.rfind("TLS_ECDHE_ECDSA_WITH_AES_", 0), 0u) << r.suite;
    EXPECT_EQ(r.renegotiations, 0);
  }
}

void Serve(TlsServerScript& s, ServerCertificate certificate) {
  s.certificateFile = ContractCertificates().CertificateFile(certificate);
  s.keyFile = ContractCertificates().KeyFile(certificate);
}

// The handshake accepts every certificate; the chain calls tell them apart, and the hash is the certificate's.
// Where a package has the gap named, it gives the error after it instead.
ContractCase Manual(const char* name, ServerCertificate certificate, const char* serverName, w32::LONG policyError,
                    bool PackageGaps::*gap = nullptr, w32::LONG policyErrorWithTheGap = 0) {
  return {name,
          [=](TlsServerScript& s, SspiClientOptions& o) {
            Serve(s, certificate);
            s.records = {kFirst};
            o.serverName = serverName;
            o.manualValidation = true;
          },
          [=](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
            w32::LONG expected = gap != nullptr && gaps.*gap ? policyErrorWithTheGap : policyError;
            EXPECT_EQ(r.handshake, SEC_E_OK);
            EXPECT_EQ(r.policyError, static_cast<unsigned long>(static_cast<w32::DWORD>(expected)));
            EXPECT_EQ(r.fingerprint, ContractCertificates().Fingerprint(certificate));
            EXPECT_EQ(r.text, expected == 0 ? kFirst : "");
            int validity = certificate == ServerCertificate::kExpired       ? 1
                           : certificate == ServerCertificate::kNotYetValid ? -1
                                                                            : 0;
            EXPECT_EQ(r.timeValidity, validity);
          }};
}

ContractCase AddressName(const char* name, bool withoutTargetName) {
  return {name,
          [=](TlsServerScript& s, SspiClientOptions& o) {
            Serve(s, ServerCertificate::kIpv6);
            o.serverName = "::1";
            o.manualValidation = true;
            o.withoutTargetName = withoutTargetName;
          },
          [=](const SspiClientResult& r, TlsServer& server, const PackageGaps& gaps) {
            EXPECT_EQ(r.handshake, SEC_E_OK);
            EXPECT_EQ(r.policyError, gaps.noAddressNames ? (unsigned long)(w32::DWORD)CERT_E_CN_NO_MATCH : 0ul);
            if (withoutTargetName || !gaps.addressSentAsName) {
              EXPECT_EQ(server.ServerName(), std::nullopt);
            } else {
              EXPECT_EQ(server.ServerName(), std::optional<std::string>("::1"));
            }
          }};
}

// Key updates that ask for one in return: the answer and the line after them go out as they should.
ContractCase KeyUpdates(const char* name, int count) {
  return {name,
          [=](TlsServerScript& s, SspiClientOptions& o) {
            s.records = {kFirst};
            s.closeNotify = false;
            s.keyUpdates = count;
            s.reply = [](const std::string& line) { return line == "QUIT\r\n" ? "+OK bye\r\n" : "-ERR\r\n"; };
            o.send = "QUIT\r\n";
            o.sendAfter = kFirst;
          },
          [=](const SspiClientResult& r, TlsServer& server, const PackageGaps& gaps) {
            EXPECT_EQ(r.text, std::string(kFirst) + "+OK bye\r\n");
            ExpectCloseNotify(r, gaps);
            EXPECT_TRUE(server.WaitDone(5000));
            EXPECT_EQ(server.Lines(), std::vector<std::string>{"QUIT\r\n"});
            // TLS 1.2 has no key updates: the server could send none.
            if (r.protocol == "TLSv1.3") {
              EXPECT_GE(r.renegotiations, count + 1);
            }
          }};
}

ContractCase Refused(const char* name, ServerCertificate certificate, w32::LONG handshake) {
  return {name, [=](TlsServerScript& s, SspiClientOptions&) { Serve(s, certificate); },
          [=](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
            EXPECT_EQ(r.handshake, gaps.noAutomaticValidation ? SEC_E_OK : handshake);
          }};
}

}  // namespace

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.name; }

TestCertificates& ContractCertificates() {
  static TestCertificates certificates;
  return certificates;
}

void ArrangeCase(const ContractCase& c, TlsServerScript& script, SspiClientOptions& options) {
  Serve(script, ServerCertificate::kGood);
  script.records = {kFirst, kSecond};
  script.closeNotify = true;
  options.serverName = "localhost";
  c.arrange(script, options);
}

const std::vector<ContractCase>& ContractCases() {
  static const std::vector<ContractCase> cases = {
      {"WholeRecords", [](TlsServerScript&, SspiClientOptions&) {},
       [](const SspiClientResult& r, TlsServer& server, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         ExpectAgreement(r);
         EXPECT_TRUE(server.WaitDone(5000));
         EXPECT_TRUE(server.ClientClosedCleanly());
         EXPECT_EQ(server.ServerName(), std::optional<std::string>("localhost"));
       }},
      {"EveryByteSplit",
       [](TlsServerScript& s, SspiClientOptions& o) {
         s.handshakeFraming = s.recordFraming = TlsServerScript::kEveryByte;
         o.chunk = 1;
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         EXPECT_GE(r.incompleteHandshake, 100);
         EXPECT_GE(r.incompleteRecords, 2 * 10);
       }},
      {"AllRecordsInOneRead",
       [](TlsServerScript& s, SspiClientOptions& o) {
         s.recordsInOneWrite = true;
         o.readToEnd = true;
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         EXPECT_GE(r.extraRecords, 2) << "each record but the last leaves the rest as extra";
         EXPECT_EQ(r.incompleteRecords, 0);
       }},
      // The server's last flight of TLS 1.2 and its records in one read: what follows the handshake
      // comes back as extra from the call that ends it, for no FD_READ would announce it again.
      {"RecordsWithTheLastFlight",
       [](TlsServerScript& s, SspiClientOptions&) {
         s.tls12Only = true;
         s.recordsInOneWrite = true;
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         EXPECT_EQ(r.extraAfterHandshake, 1);
       }},
      {"HandshakeInPieces",
       [](TlsServerScript& s, SspiClientOptions&) { s.handshakeFraming = TlsServerScript::kPieces; },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         EXPECT_GE(r.incompleteHandshake, 1);
       }},
      {"Tls12", [](TlsServerScript& s, SspiClientOptions&) { s.tls12Only = true; },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         EXPECT_EQ(r.protocol, "TLSv1.2");
         ExpectAgreement(r);
       }},
      {"EncryptedLineAndAnswer",
       [](TlsServerScript& s, SspiClientOptions& o) {
         s.records = {kFirst};
         s.closeNotify = false;
         s.reply = [](const std::string& line) { return line == "QUIT\r\n" ? "+OK bye\r\n" : "-ERR\r\n"; };
         o.send = "QUIT\r\n";
       },
       [](const SspiClientResult& r, TlsServer& server, const PackageGaps& gaps) {
         EXPECT_EQ(r.text, std::string(kFirst) + "+OK bye\r\n");
         ExpectCloseNotify(r, gaps);
         EXPECT_TRUE(server.WaitDone(5000));
         EXPECT_EQ(server.Lines(), std::vector<std::string>{"QUIT\r\n"});
       }},
      {"ResetMidHandshake", [](TlsServerScript& s, SspiClientOptions&) { s.resetMidHandshake = true; },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps&) {
         // Waiting for more: the half flight read, or lost with the reset when that came first.
         EXPECT_TRUE(r.handshake == SEC_E_INCOMPLETE_MESSAGE || r.handshake == SEC_I_CONTINUE_NEEDED) << r.handshake;
         EXPECT_TRUE(r.transportFailed || r.peerClosed);
         EXPECT_EQ(r.text, "");
       }},
      {"PlainTextServer", [](TlsServerScript& s, SspiClientOptions&) { s.plainText = "+OK POP3 ready\r\n"; },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         if (gaps.plainTextAwaited) {
           EXPECT_EQ(r.handshake, SEC_E_INCOMPLETE_MESSAGE);
           EXPECT_TRUE(r.transportFailed) << "ended by the receive bound";
         } else {
           EXPECT_EQ(r.handshake, SEC_E_ILLEGAL_MESSAGE);
         }
         EXPECT_EQ(r.text, "");
       }},
      Refused("ExpiredRefused", ServerCertificate::kExpired, SEC_E_CERT_EXPIRED),
      Refused("WrongNameRefused", ServerCertificate::kWrongName, SEC_E_WRONG_PRINCIPAL),
      Refused("SelfSignedRefused", ServerCertificate::kSelfSigned, SEC_E_UNTRUSTED_ROOT),
      Refused("UnknownIssuerRefused", ServerCertificate::kUnknownIssuer, SEC_E_UNTRUSTED_ROOT),
      Manual("ManualGood", ServerCertificate::kGood, "localhost", 0),
      Manual("ManualGoodByAddress", ServerCertificate::kGood, "127.0.0.1", 0, &PackageGaps::noAddressNames,
             CERT_E_CN_NO_MATCH),
      Manual("ManualExpired", ServerCertificate::kExpired, "localhost", CERT_E_EXPIRED),
      Manual("ManualWrongName", ServerCertificate::kWrongName, "localhost", CERT_E_CN_NO_MATCH),
      Manual("ManualSelfSigned", ServerCertificate::kSelfSigned, "localhost", CERT_E_UNTRUSTEDROOT),
      // The server sends its certificate alone, from an issuer the client has never seen.
      Manual("ManualUnknownIssuer", ServerCertificate::kUnknownIssuer, "localhost", CERT_E_CHAINING),
      Manual("ManualNotYetValid", ServerCertificate::kNotYetValid, "localhost", CERT_E_EXPIRED),
      // Below the system's security level: a chain signed with SHA-1, a key of 1024 bits.
      Refused("Sha1ChainRefused", ServerCertificate::kSha1Chain, SEC_E_UNTRUSTED_ROOT),
      Refused("Rsa1024Refused", ServerCertificate::kRsa1024, SEC_E_UNTRUSTED_ROOT),
      Manual("ManualSha1Chain", ServerCertificate::kSha1Chain, "localhost", TRUST_E_CERT_SIGNATURE),
      Manual("ManualRsa1024", ServerCertificate::kRsa1024, "localhost", TRUST_E_CERT_SIGNATURE,
             &PackageGaps::weakKeysUnflagged, 0),
      // An address is checked against the certificate's IP names and is no server name to send; the
      // program gives none as the target for an address, so that no package sends one.
      AddressName("AddressAsTargetName", false),
      AddressName("AddressWithoutTargetName", true),
      KeyUpdates("KeyUpdateAsked", 1),
      KeyUpdates("KeyUpdatesInABurst", 500),
      // More than the program's buffer in one go: a certificate of 31 KB, 460 tickets with the records.
      {"ManyNamesCertificate", [](TlsServerScript& s, SspiClientOptions&) { Serve(s, ServerCertificate::kManyNames); },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) { ExpectBothRecordsAndClose(r, gaps); }},
      {"TicketsInABurst",
       [](TlsServerScript& s, SspiClientOptions& o) {
         s.tickets = 460;
         s.recordsInOneWrite = true;
         o.readToEnd = true;
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         ExpectBothRecordsAndClose(r, gaps);
         if (r.protocol == "TLSv1.3") {
           EXPECT_GE(r.renegotiations, 460);
         }
       }},
      // A record longer than TLS allows is refused as soon as its header is in.
      {"OversizedRecordRefused",
       [](TlsServerScript& s, SspiClientOptions&) {
         s.records = {kFirst};
         s.closeNotify = false;
         s.rawAfterRecords = std::string("\x17\x03\x03\x48\x01", 5) + std::string(0x4801, 'x');
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         EXPECT_EQ(r.text, kFirst);
         EXPECT_EQ(r.lastRecord, gaps.oversizedRecordInternal ? SEC_E_INTERNAL_ERROR : SEC_E_ILLEGAL_MESSAGE);
       }},
      // The close notify without the end of the stream: the client need not wait for one.
      {"CloseNotifyOnAnOpenConnection",
       [](TlsServerScript& s, SspiClientOptions&) {
         s.records = {"+OK hel"};
         s.keepOpen = true;
       },
       [](const SspiClientResult& r, TlsServer&, const PackageGaps& gaps) {
         EXPECT_EQ(r.text, "+OK hel");
         if (gaps.closeNotifyUnreported) {
           EXPECT_EQ(r.lastRecord, SEC_E_OK);
         } else {
           EXPECT_EQ(r.lastRecord, SEC_I_CONTEXT_EXPIRED);
           EXPECT_TRUE(r.contextExpired);
           EXPECT_FALSE(r.peerClosed);
         }
       }},
  };
  return cases;
}
