// Checks of one account in a row against one TLS server, through the real handlers: the next check
// resumes the session of the last one (a TLS 1.3 ticket, a TLS 1.2 session id), and a failed check, a
// changed pin or a changed trust store brings a full handshake; a certificate that did not pass is
// never resumed. A server named by its address is not told from another: nothing is resumed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"

using namespace test_support;

namespace {

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

struct ResumptionCase {
  std::string name;
  ServerCertificate certificate = ServerCertificate::kGood;
  bool tls12Only = false;
  const char* address = "localhost";
  int answer = IDYES;         // to the trust question and every box
  std::vector<int> faces;     // after each check
  std::vector<bool> resumed;  // each handshake, as the server saw it
  int refusePassOn = 0;       // the connection (from 1) whose PASS gets "-ERR"
  int newTrustBefore = 0;     // the check (from 1) before which the trust store's file is another
};

void PrintTo(const ResumptionCase& c, std::ostream* os) { *os << c.name; }

const ResumptionCase kCases[] = {
    {"NextChecksResumeATls13Ticket", ServerCertificate::kGood, false, "localhost", IDYES,
     {IDI_MAIL, IDI_MAIL, IDI_MAIL}, {false, true, true}},
    {"NextCheckResumesATls12SessionId", ServerCertificate::kGood, true, "localhost", IDYES, {IDI_MAIL, IDI_MAIL},
     {false, true}},
    {"AFailedCheckBringsAFullHandshake", ServerCertificate::kGood, false, "localhost", IDYES,
     {IDI_MAIL, IDI_NETERROR, IDI_MAIL, IDI_MAIL}, {false, true, false, true}, 2},
    {"AChangedPinBringsAFullHandshake", ServerCertificate::kSelfSigned, false, "localhost", IDYES,
     {IDI_MAIL, IDI_MAIL, IDI_MAIL}, {false, false, true}},
    {"ACertificateThatDidNotPassIsNeverResumed", ServerCertificate::kSelfSigned, false, "localhost", IDNO,
     {IDI_NETERROR, IDI_NETERROR, IDI_NETERROR}, {false, false, false}},
    {"AChangedTrustStoreBringsAFullHandshake", ServerCertificate::kGood, false, "localhost", IDYES,
     {IDI_MAIL, IDI_MAIL, IDI_MAIL, IDI_MAIL}, {false, true, false, true}, 0, 3},
    {"AServerNamedByItsAddressIsNotResumed", ServerCertificate::kGood, false, "127.0.0.1", IDYES,
     {IDI_MAIL, IDI_MAIL}, {false, false}},
};

class SessionResumption : public CheckTest, public ::testing::WithParamInterface<ResumptionCase> {};

TEST_P(SessionResumption, ResumesOnlyWhatTheLastPassedCheckLeft) {
  const ResumptionCase& c = GetParam();
  TrustOnly trust(Certificates().CaFile());
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) { return c.answer; });
  TlsServerScript script =
      Pop3OverTls(Certificates().CertificateFile(c.certificate), Certificates().KeyFile(c.certificate));
  script.tls12Only = c.tls12Only;
  auto passes = std::make_shared<int>(0);
  int refuse = c.refusePassOn;
  script.reply = [passes, refuse, mailbox = script.reply](const std::string& line) -> std::string {
    if (line.rfind("PASS", 0) == 0 && ++*passes == refuse) return "-ERR no\r\n";
    return mailbox(line);
  };
  TlsServer server(script);
  // The same authority in another file, this process's own: another trust store to the layer.
  std::string copied = ::testing::TempDir() + "resumption-ca-" + std::to_string(getpid()) + ".pem";
  for (size_t i = 0; i < c.faces.size(); ++i) {
    if (static_cast<int>(i) + 1 == c.newTrustBefore) {
      std::filesystem::copy_file(Certificates().CaFile(), copied, std::filesystem::copy_options::overwrite_existing);
      setenv("SSL_CERT_FILE", copied.c_str(), 1);
    }
    PointAt(c.address, server.Port());
    App.Accounts[0].Security = SECURITY_TLS;
    StartCheck();
    // The name's look-up comes first, with no socket yet.
    EXPECT_TRUE(WaitFor([] { return !App.Sessions[0].Resolving && SessionEnded(); }, 10000));
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_EQ(platform_testing::Tray().icon, c.faces[i]) << "check " << i + 1 << "\n" << Log();
  }
  // The client may be done before the server has taken in its last flight.
  WaitFor([&] { return server.Resumptions().size() >= c.resumed.size(); }, 5000);
  EXPECT_EQ(server.Resumptions(), c.resumed) << Log();
  platform_testing::SetMessageBoxHook(nullptr);
  std::filesystem::remove(copied);
}

INSTANTIATE_TEST_SUITE_P(Checks, SessionResumption, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
