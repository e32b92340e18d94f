// The real executable, headless, on a system whose OpenSSL configuration lists P-384 first: the
// ClientHello's key share is X25519's all the same, as the real package sends it, and a server that
// takes only P-384 or P-521 still gets its group after asking again (a HelloRetryRequest).
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/program_process.h"
#include "support/temp_store.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"

using namespace test_support;

namespace {

constexpr int kX25519 = 0x001d, kP384 = 0x0018, kP521 = 0x0019;

struct KeyShareCase {
  std::string name;
  std::string serverGroups;    // empty: every group the server's library has
  std::vector<int> keyShares;  // each ClientHello's first key share, as the server saw them
};

void PrintTo(const KeyShareCase& c, std::ostream* os) { *os << c.name; }

const KeyShareCase kCases[] = {
    {"AnyServerGetsX25519AtOnce", "", {kX25519}},
    {"AServerOfP384AloneAsksAgainAndGetsIt", "P-384", {kX25519, kP384}},
    {"AServerOfP521AloneAsksAgainAndGetsIt", "P-521", {kX25519, kP521}},
};

TestCertificates& Certificates() {
  static TestCertificates certificates;
  return certificates;
}

class TlsKeyShareE2e : public ::testing::TestWithParam<KeyShareCase> {};

TEST_P(TlsKeyShareE2e, SendsX25519FirstWhateverTheSystemListSays) {
  const KeyShareCase& c = GetParam();
  TlsServerScript script = Pop3OverTls(Certificates().CertificateFile(ServerCertificate::kGood),
                                       Certificates().KeyFile(ServerCertificate::kGood));
  script.groups = c.serverGroups;
  TlsServer server(script);
  TempDir folder;
  const std::string configuration = folder.Path() + "/openssl.cnf";
  WriteFileBytes(configuration,
                 "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                 "system_default = system_default_sect\n[system_default_sect]\nGroups = P-384:P-521:P-256:X25519\n");
  TempStore store;
  store.PutAccount("127.0.0.1", server.Port());
  store.Put("Security", "1");
  ProgramProcess::Env env;
  env.set["SSL_CERT_FILE"] = Certificates().CaFile();
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  env.set["OPENSSL_CONF"] = configuration;
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(" - 2 messages waiting", 15000))
      << ::testing::PrintToString(program.Lines()) << program.Log();
  ASSERT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting") != std::string::npos; }, 10000))
      << program.Log();
  EXPECT_TRUE(server.WaitDone(5000));
  EXPECT_EQ(server.KeyShares(), c.keyShares);
  std::vector<std::string> dialogue = {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"};
  EXPECT_EQ(server.Lines(), dialogue);
  EXPECT_EQ(program.Log().find("Error:"), std::string::npos) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Groups, TlsKeyShareE2e, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
