// The real executable, headless, checking Dovecot with ssl = required: SSL/TLS on its TLS port and
// STARTTLS on its plain port give the mail face; a certificate from an unknown issuer gives its
// error, with no login sent (the log shows what went out).
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/program_process.h"
#include "support/test_certificates.h"

namespace {

using test_support::ServerCertificate;

struct TlsE2eCase {
  const char* name;
  const char* security;
  bool trustTheCa;
  const char* line;  // the console line the check ends with
};

const TlsE2eCase kCases[] = {
    {"SslTls", "1", true, " - 3 messages waiting"},
    {"Starttls", "2", true, " - 3 messages waiting"},
    {"UnknownIssuer", "1", false, "tray: 10016 Error:  The server's certificate is not trusted."},
};

class TlsCheckE2e : public ::testing::TestWithParam<TlsE2eCase> {};

TEST_P(TlsCheckE2e, EndsAsExpected) {
  const TlsE2eCase& c = GetParam();
  test_support::TestCertificates certificates;
  Dovecot server({{"bob", "secret", 3}}, "127.0.0.1",
                 {certificates.CertificateFile(ServerCertificate::kGood), certificates.KeyFile(ServerCertificate::kGood)});
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  TempStore store;
  store.PutAccount("127.0.0.1", std::string(c.security) == "1" ? server.TlsPort() : server.Port());
  store.Put("Security", c.security);
  ProgramProcess::Env env;
  // Trust the test CA alone, or nothing the test server could show.
  env.set["SSL_CERT_FILE"] = c.trustTheCa ? certificates.CaFile() : "/nonexistent";
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(c.line, 10000)) << program.Log();
  std::string log = program.Log();
  EXPECT_NE(log.find("TLS: TLSv1.3 "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // Nothing failed on the way, so no receive is reported as failing.
  if (c.trustTheCa) {
    EXPECT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting") != std::string::npos; }, 5000)) << log;
    EXPECT_EQ(program.Log().find("recv error"), std::string::npos) << program.Log();
  }
  if (!c.trustTheCa) {
    EXPECT_EQ(log.find("send USER"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Dovecot, TlsCheckE2e, ::testing::ValuesIn(kCases), test_support::CaseName());

}  // namespace
