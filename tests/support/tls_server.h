// A scripted TLS server for tests: 127.0.0.1 on a free port, its own thread, native OpenSSL on
// memory BIOs so that the test decides how its records meet the wire.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace test_support {

struct TlsServerScript {
  enum Framing {
    kWhole,      // each flight or record in one write
    kEveryByte,  // one write per byte
    kPieces,     // three writes, cut inside the first record's header and in the middle
  };
  std::string certificateFile, keyFile;
  bool tls12Only = false;
  Framing handshakeFraming = kWhole;
  // Sent once the handshake is done, one record each; then a close notify when asked.
  std::vector<std::string> records;
  Framing recordFraming = kWhole;
  bool recordsInOneWrite = false;  // tickets, every record and the close notify in one write
  bool closeNotify = false;
  bool resetMidHandshake = false;  // part of the first flight, then a reset
  std::string plainText;           // instead of TLS: these bytes, then the server waits
  std::string startTlsGreeting;    // STLS first: this greeting in clear, "+OK" to STLS, then TLS
  // A line-by-line dialogue after the records: the answer to each line (empty: none).
  std::function<std::string(const std::string& line)> reply;
  std::string closeAfter = "QUIT";  // after answering a line that starts with it: close notify, close
  bool keepOpen = false;            // after the close notify, the connection stays open (no TCP close)
  // Key updates that ask for one in return, all in one write: right after the handshake (before the
  // records), or before the answer to the line that starts with keyUpdatesBefore.
  int keyUpdates = 0;
  std::string keyUpdatesBefore;
  int tickets = -1;             // TLS 1.3 session tickets after the handshake; -1 for OpenSSL's default
  std::string rawAfterRecords;  // sent as they are after the records (a record no peer may send)
  bool ipv6 = false;            // listens on ::1 instead of 127.0.0.1
  std::string groups;           // the key exchange groups it takes (OpenSSL's list syntax); empty: the library's
};

// A POP3 mailbox of two messages behind TLS: a greeting, then "+OK" to every line, the count to
// STAT, and the close after QUIT.
TlsServerScript Pop3OverTls(const std::string& certificateFile, const std::string& keyFile);
// One "+OK" line over TLS, then the server's close notify.
TlsServerScript OkThenCloseNotify(const std::string& certificateFile, const std::string& keyFile);

class TlsServer {
 public:
  explicit TlsServer(TlsServerScript script);
  ~TlsServer();  // stops the thread, closes every connection
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int Port() const { return port_; }
  // The certificate that the next connections are shown (a server whose certificate changed).
  void UseCertificate(const std::string& certificateFile, const std::string& keyFile);
  // Every line the client sent, in clear before STLS and then inside TLS, CR LF included.
  std::vector<std::string> Lines();
  // Every byte that came off the wire, as it came (records undecrypted).
  std::string Received();
  bool HandshakeDone();
  // For each handshake done so far, in order: whether it resumed an earlier session.
  std::vector<bool> Resumptions();
  // For each ClientHello so far, in order (a second one after a HelloRetryRequest too): the group of its
  // first key share, as TLS numbers it (0x001d X25519, 0x0018 P-384), or 0 for none.
  std::vector<int> KeyShares();
  // The name the client asked for (SNI), or nullopt when it sent none.
  std::optional<std::string> ServerName();
  // Whether the client's close notify came in.
  bool ClientClosedCleanly();
  // Blocks until the connection is over (either side closed); false after timeoutMs.
  bool WaitDone(int timeoutMs);

 private:
  void Run();
  void Serve(int fd);
  static int OnClientHello(::ssl_st* ssl, int* alert, void* server);

  TlsServerScript script_;
  int listener_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  bool done_ = false;
  bool handshakeDone_ = false;
  bool clientClosedCleanly_ = false;
  std::optional<std::string> serverName_;
  std::vector<bool> resumptions_;
  std::vector<int> keyShares_;
  // One context for every connection, as a server's, so that its tickets and session ids resume; a
  // new certificate brings a new one.
  ::ssl_ctx_st* ctx_ = nullptr;  // SSL_CTX
  std::vector<std::string> lines_;
  std::string received_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace test_support
