// The WinHTTP subset's contract as one table: the peer a case meets, the request it makes and what the
// caller must see. The same table runs in process against our layer (winhttp_contract_test.cpp) and
// under Wine against its WinHTTP (wine/winhttp_contract_wine_test.cpp).
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/winhttp/winhttp_client.h"
#include "support/test_certificates.h"

enum class HttpPeer {
  kPlain,       // the scripted HTTP server
  kTls,         // the scripted TLS server answering one request
  kSilent,      // a listener that never answers
  kClosedPort,  // nothing listens
  kNoServer,    // a name that does not resolve
};

struct WinHttpCase {
  const char* name = "";
  HttpPeer peer = HttpPeer::kPlain;
  test_support::ServerCertificate certificate = test_support::ServerCertificate::kGood;
  std::string answer;  // the server's bytes
  WinHttpCall call;    // the port is the peer's
  unsigned long error = 0;
  unsigned long status = 0;
  std::string body;
  // The request as it must reach the server: its lines (each whole, CR LF included) and body.
  std::vector<std::string> requestLines;
  std::string requestBody;
  std::string exactRequest;  // our layer's request byte for byte, "{port}" for the port
};

// Where Wine 8's WinHTTP parts from the documented behaviour that our layer keeps. The Wine run names
// them, so that each stays written down and the in-process run is held to all of it.
struct WinHttpGaps {
  bool certificateAsChannelError = false;  // a refused certificate fails as ERROR_WINHTTP_SECURE_CHANNEL_ERROR
  bool receiveTimeoutIgnored = false;      // a server that never answers is waited on past the receive timeout
  bool cutBodyUnreported = false;          // a body shorter than its Content-Length reads as if whole
};

const WinHttpGaps kWineWinHttpGaps = {
    .certificateAsChannelError = true, .receiveTimeoutIgnored = true, .cutBodyUnreported = true};

void PrintTo(const WinHttpCase& c, std::ostream* out);
const std::vector<WinHttpCase>& WinHttpCases();
// The certificates the cases use; trust the CA for the run.
test_support::TestCertificates& WinHttpCertificates();

// The servers of one case, started for it and stopped with it.
class CasePeer {
 public:
  explicit CasePeer(const WinHttpCase& c);
  ~CasePeer();
  CasePeer(const CasePeer&) = delete;
  CasePeer& operator=(const CasePeer&) = delete;
  // The case's call aimed at this peer.
  WinHttpCall Call() const;
  // The requests that reached it, byte for byte (TLS: the decrypted lines joined).
  std::vector<std::string> Requests();

 private:
  struct Servers;
  const WinHttpCase& case_;
  std::unique_ptr<Servers> servers_;
  int port_ = 0;
};

// What the caller saw against what the case wants; exact: the request byte for byte too.
void ExpectCase(const WinHttpCase& c, const WinHttpCallResult& result, CasePeer& peer, bool exact,
                const WinHttpGaps& gaps = {});
