// The cases of the WinHTTP contract, the peers they meet and what must come of them.
#include "platform/winhttp/winhttp_contract_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/http_server.h"
#include "support/silent_server.h"
#include "support/tls_server.h"
#include "win32.h"

using test_support::HttpAnswer;
using test_support::ServerCertificate;

namespace {

// An array rather than a pointer, so that sizeof kForm - 1 gives the length without the terminator
// for the expected Content-Length.
const char kForm[] =
    "grant_type=authorization_code&code=c0de%2B%2F&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
    "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F&client_id=tindrell";

std::string Pattern(size_t size) {
  std::string body;
  for (size_t i = 0; body.size() < size; i++) body += "line " + std::to_string(i) + " of the body\n";
  body.resize(size);
  return body;
}

WinHttpCase Named(const char* name) {
  WinHttpCase c;
  c.name = name;
  return c;
}

// The port stays 0 here, since it is known only once the peer runs; CasePeer::Call fills it in.
WinHttpCall Plain(const std::string& verb, const std::string& path) {
  WinHttpCall call;
  call.host = "127.0.0.1";
  call.verb = verb;
  call.path = path;
  return call;
}

// The host is a parameter because the server's certificate is checked against it, not only used to
// connect.
WinHttpCall Secure(const std::string& host) {
  WinHttpCall call = Plain("GET", "/.well-known/openid-configuration");
  call.host = host;
  call.secure = true;
  return call;
}

std::vector<WinHttpCase> MakeCases() {
  std::vector<WinHttpCase> cases;
  {
    WinHttpCase c = Named("PostFormArrivesByteExact");
    c.call = Plain("POST", "/token");
    // No CR LF after the last header: the caller leaves it out, yet the request must still carry
    // it, as requestLines below demands.
    c.call.headers = "Content-Type: application/x-www-form-urlencoded\r\nAccept: application/json";
    c.call.body = kForm;
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", "{\"access_token\":\"t\"}");
    c.status = 200;
    c.body = "{\"access_token\":\"t\"}";
    c.requestLines = {"POST /token HTTP/1.1\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
                      "Accept: application/json\r\n", "Content-Length: " + std::to_string(sizeof kForm - 1) + "\r\n"};
    c.requestBody = kForm;
    // Fixes the order as well as the content: Host and User-Agent, then the caller's headers as
    // given, then Content-Length.
    c.exactRequest =
        "POST /token HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUser-Agent: Tindrell\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nAccept: application/json\r\n"
        "Content-Length: " +
        std::to_string(sizeof kForm - 1) + "\r\n\r\n" + kForm;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("GetSendsOnlyWhatWasAsked");
    c.call = Plain("GET", "/devicecode?x=1");
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", "ok");
    c.status = 200;
    c.body = "ok";
    c.requestLines = {"GET /devicecode?x=1 HTTP/1.1\r\n"};
    // A GET without a body must not carry a Content-Length either.
    c.exactRequest = "GET /devicecode?x=1 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUser-Agent: Tindrell\r\n\r\n";
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("ErrorStatusWithItsBody");
    c.call = Plain("POST", "/token");
    c.call.body = "grant_type=refresh_token&refresh_token=old";
    c.requestBody = c.call.body;
    c.answer = HttpAnswer("HTTP/1.1 400 Bad Request", "", "{\"error\":\"invalid_grant\"}");
    c.status = 400;
    c.body = "{\"error\":\"invalid_grant\"}";
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("ChunkedBodyInSmallPieces");
    c.call = Plain("GET", "/");
    // The chunks hold 5, 1, 13 (hex d) and 1 bytes, 20 in all, so reads of at most 3 take seven or
    // more and cannot simply follow the chunk borders.
    c.call.chunk = 3;
    c.answer =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\n{\"a\":\r\n1\r\n1\r\nd\r\n,\"b\":\"second\"\r\n1\r\n}\r\n0\r\n\r\n";
    c.status = 200;
    c.body = "{\"a\":1,\"b\":\"second\"}";
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("LargeBodyWhole");
    c.call = Plain("GET", "/");
    c.body = Pattern(2500);
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", c.body);
    c.status = 200;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("LargeBodyInSmallPieces");
    c.call = Plain("GET", "/");
    // At 7 bytes a read, 70000 bytes take at least 10000 rounds of the client's loop, with nothing
    // lost between them.
    c.call.chunk = 7;
    c.body = Pattern(70000);
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", c.body);
    c.status = 200;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("RedirectNotFollowed");
    c.call = Plain("GET", "/authorize");
    c.answer = HttpAnswer("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", "");
    c.status = 302;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("NotHttpIsInvalidResponse");
    c.call = Plain("GET", "/");
    // The reply ends its head properly but has no HTTP status line, so it must fail at once as
    // invalid and not wait for more.
    c.answer = "+OK POP3 ready\r\n\r\n";
    c.error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("CutBodyIsConnectionError");
    c.call = Plain("GET", "/");
    // Announces 100 bytes, sends 16 and closes. ExpectCase wants an empty body with the error, so
    // the cut has to be reported before the client is handed a first piece.
    c.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_token\":";
    c.error = ERROR_WINHTTP_CONNECTION_ERROR;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("HttpsWithTrustedCa");
    c.peer = HttpPeer::kTls;
    c.call = Secure("localhost");
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", "{\"issuer\":\"https://localhost\"}");
    c.status = 200;
    c.body = "{\"issuer\":\"https://localhost\"}";
    c.requestLines = {"GET /.well-known/openid-configuration HTTP/1.1\r\n"};
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("HttpsForeignCaRefused");
    c.peer = HttpPeer::kTls;
    c.certificate = ServerCertificate::kUnknownIssuer;
    c.call = Secure("localhost");
    // The server is ready to answer, so a client that let the certificate pass would show this
    // text in the body, which ExpectCase requires to be empty.
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", "secret");
    c.error = ERROR_WINHTTP_SECURE_FAILURE;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("HttpsWrongHostRefused");
    c.peer = HttpPeer::kTls;
    c.certificate = ServerCertificate::kWrongName;
    c.call = Secure("localhost");
    c.answer = HttpAnswer("HTTP/1.1 200 OK", "", "secret");
    c.error = ERROR_WINHTTP_SECURE_FAILURE;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("SilentServerTimesOut");
    c.peer = HttpPeer::kSilent;
    c.call = Plain("GET", "/");
    // Shortened from the default 30 seconds, so that the case ends after about one.
    c.call.receiveTimeout = 1000;
    c.error = ERROR_WINHTTP_TIMEOUT;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("ClosedPortCannotConnect");
    c.peer = HttpPeer::kClosedPort;
    c.call = Plain("GET", "/");
    c.error = ERROR_WINHTTP_CANNOT_CONNECT;
    cases.push_back(c);
  }
  {
    WinHttpCase c = Named("UnknownNameNotResolved");
    c.peer = HttpPeer::kNoServer;
    c.call = Plain("GET", "/");
    // The .invalid domain is reserved and has no real hosts, so the lookup fails before a port
    // matters.
    c.call.host = "no-such-host.invalid";
    c.error = ERROR_WINHTTP_NAME_NOT_RESOLVED;
    cases.push_back(c);
  }
  return cases;
}

// Each search starts again from the beginning, so the replacement must not contain the searched
// text or the loop would not end. Port digits in place of "{port}" meet that.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const WinHttpCase& c, std::ostream* out) { *out << c.name; }

// Built on first use and kept until the program ends, so references to its cases, such as the one
// CasePeer holds, stay valid.
const std::vector<WinHttpCase>& WinHttpCases() {
  static const std::vector<WinHttpCase> cases = MakeCases();
  return cases;
}

test_support::TestCertificates& WinHttpCertificates() { return test_support::SharedCertificates(); }

struct CasePeer::Servers {
  std::unique_ptr<test_support::HttpServer> plain;
  std::unique_ptr<test_support::TlsServer> tls;
  std::unique_ptr<SilentServer> silent;
};

// Keeps a reference to the case, which must outlive the peer. Only the server the case asks for is
// created; the other pointers stay null, and Requests tells the kinds apart by that.
CasePeer::CasePeer(const WinHttpCase& c) : case_(c), servers_(std::make_unique<Servers>()) {
  switch (c.peer) {
    case HttpPeer::kPlain:
      servers_->plain = std::make_unique<test_support::HttpServer>(c.answer);
      port_ = servers_->plain->Port();
      break;
    case HttpPeer::kTls: {
      test_support::TlsServerScript script;
      script.certificateFile = WinHttpCertificates().CertificateFile(c.certificate);
      script.keyFile = WinHttpCertificates().KeyFile(c.certificate);
      std::string answer = c.answer;
      // The blank line ends a request without a body: the answer, then the close.
      script.reply = [answer](const std::string& line) { return line == "\r\n" ? answer : std::string(); };
      script.closeAfter = "\r\n";
      servers_->tls = std::make_unique<test_support::TlsServer>(script);
      port_ = servers_->tls->Port();
      break;
    }
    case HttpPeer::kSilent:
      servers_->silent = std::make_unique<SilentServer>();
      port_ = servers_->silent->Port();
      break;
    case HttpPeer::kClosedPort:
      port_ = test_support::ClosedPort();
      break;
    case HttpPeer::kNoServer:
      port_ = 80;
      break;
  }
}

// Defined here because unique_ptr needs the complete Servers type to delete it, and the header
// only declares it.
CasePeer::~CasePeer() = default;

WinHttpCall CasePeer::Call() const {
  WinHttpCall call = case_.call;
  call.port = port_;
  return call;
}

// The TLS server records lines, so they are joined into one request to match the plain server's
// form; no lines means no request. The peers without a recording server give an empty list.
std::vector<std::string> CasePeer::Requests() {
  if (servers_->plain) return servers_->plain->Requests();
  if (servers_->tls) {
    std::string joined;
    for (const std::string& line : servers_->tls->Lines()) joined += line;
    return joined.empty() ? std::vector<std::string>{} : std::vector<std::string>{joined};
  }
  return {};
}

// For a case that expects an error, only the error code and the empty body are checked. Otherwise
// the status, body and recorded request are compared too.
void ExpectCase(const WinHttpCase& c, const WinHttpCallResult& result, CasePeer& peer, bool exact,
                const WinHttpGaps& gaps) {
  unsigned long error = c.error;
  const unsigned long kSecureChannelError = 12157;
  if (gaps.certificateAsChannelError && error == ERROR_WINHTTP_SECURE_FAILURE) error = kSecureChannelError;
  // Expects the success that the gap describes, so this fails as soon as the gap no longer exists.
  // The status and request are not checked in that case.
  if (gaps.cutBodyUnreported && error == ERROR_WINHTTP_CONNECTION_ERROR) {
    EXPECT_EQ(result.error, 0u) << "Wine now reports the cut: take the gap out";
    return;
  }
  EXPECT_EQ(result.error, error) << "from " << result.failed;
  if (c.error != 0) {
    EXPECT_EQ(result.body, "");
    return;
  }
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.body, c.body);
  std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u) << "one request reaches the server, and no other follows";
  const std::string& request = requests[0];
  size_t head = request.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos) << request;
  EXPECT_EQ(request.substr(head + 4), c.requestBody);
  // Headers a client may add by itself. Names are compared in lower case, since HTTP header names
  // ignore case.
  std::set<std::string> allowed{"host", "user-agent", "content-length", "connection"};
  for (const std::string& line : c.requestLines) {
    EXPECT_NE(request.find(line), std::string::npos) << line << "is missing from:\n" << request;
    // A request line has no colon, so it goes into the set whole and matches no header name.
    std::string name = line.substr(0, line.find(':'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    allowed.insert(name);
  }
  // Nothing the caller did not ask for: no cookie, no credentials, no proxy or accept header.
  size_t from = request.find("\r\n") + 2;
  // head is where the last header's CR LF begins, so head + 2 is just past that line. For "GET /
  // HTTP/1.1" with the single header "Host: a", from starts at 16, the line ends at 23 = head, and
  // from becomes 25, which ends the loop.
  while (from < head + 2) {
    size_t end = request.find("\r\n", from);
    std::string name = request.substr(from, request.find(':', from) - from);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_TRUE(allowed.count(name)) << "unasked header: " << request.substr(from, end - from);
    from = end + 2;
  }
  // A case without an exactRequest is held only to its lines and body.
  if (exact && !c.exactRequest.empty()) {
    EXPECT_EQ(request, Replace(c.exactRequest, "{port}", std::to_string(peer.Call().port)));
  }
}
