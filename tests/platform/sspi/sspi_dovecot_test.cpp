// The security layer against a real server: Dovecot with ssl = required, reached on its TLS port
// from the first byte and on its plain port after STLS; a pipelined login over TLS gives the count.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sspi/sspi_client.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/test_certificates.h"
#include "win32_decls.h"

namespace {

using test_support::ServerCertificate;

class LoopbackTransport : public SspiTransport {
 public:
  explicit LoopbackTransport(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval bound{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackTransport() override { ::close(fd_); }
  int Receive(char* buffer, int capacity) override {
    ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), 0);
    return n < 0 ? -1 : static_cast<int>(n);
  }
  bool Send(const char* bytes, int length) override {
    return ::send(fd_, bytes, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
  }
  // One line in clear, read a byte at a time so that nothing of what follows is taken.
  std::string Line() {
    std::string line;
    char c;
    while (line.size() < 512 && Receive(&c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  bool Connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct DovecotCase {
  const char* name;
  bool startTls;  // the plain port and STLS, else the TLS port
};

const DovecotCase kCases[] = {{"TlsFromTheFirstByte", false}, {"StlsOnThePlainPort", true}};

class SspiAgainstDovecot : public ::testing::TestWithParam<DovecotCase> {};

TEST_P(SspiAgainstDovecot, PipelinedLoginOverTlsGivesTheCount) {
  test_support::TestCertificates certificates;
  test_support::TrustOnly trust(certificates.CaFile());
  Dovecot server({{"jo", "pw", 2}}, "127.0.0.1",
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
  Dovecot server({{"jo", "pw", 2}}, "127.0.0.1",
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
