// The scripted TLS server's thread: one connection at a time, every wait bounded and woken by stop.
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {
namespace {

// Runs a scripted TLS peer on one thread: Run polls the listener, accepts a connection and hands
// it to Serve, which moves bytes by hand between the socket and OpenSSL's two memory BIOs. OpenSSL
// never touches the socket, so the script decides how its output is cut into writes. The accessors
// copy what the thread has recorded under mutex_, which also guards stopping_, done_ and ctx_.
// Idle polls end after this many milliseconds to look at stopping_, which keeps the destructor's
// join short.
constexpr int kStepMs = 20;

// Empties the BIO, so the result is what OpenSSL has produced since the last drain.
std::string Drain(BIO* out) {
  std::string bytes(BIO_ctrl_pending(out), '\0');
  if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a vanished peer an error
// return instead of a SIGPIPE that would end the test process; the rest is then given up without a
// report.
void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void SendFramed(int fd, const std::string& bytes, TlsServerScript::Framing framing) {
  // Below 8 bytes the middle cut could fall on or before the one at 3 (size 6 gives 3, size 4
  // gives 2); from 8 up the cuts strictly rise.
  if (framing == TlsServerScript::kWhole || bytes.size() < 8) {
    SendAll(fd, bytes);
  } else if (framing == TlsServerScript::kEveryByte) {
    for (char c : bytes) {
      SendAll(fd, std::string(1, c));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } else {
    // A record header is 5 bytes long, so the cut at 3 splits it. For 100 bytes the cuts are 0, 3,
    // 50 and 100, the pieces 3, 47 and 50 bytes.
    size_t cuts[] = {0, 3, bytes.size() / 2, bytes.size()};
    for (int i = 0; i < 3; i++) {
      SendAll(fd, bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
      std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
  }
}

// Key updates that each ask the peer for one in return, as records ready to send.
std::string KeyUpdates(SSL* ssl, BIO* out, int count) {
  std::string records;
  // TLS 1.2 has none; a refused call would leave its error for the server's next read to find.
  if (SSL_version(ssl) != TLS1_3_VERSION) return records;
  // SSL_key_update only schedules the message; SSL_do_handshake writes it to the BIO. Collecting
  // the records here lets the caller send them in one write.
  for (int i = 0; i < count; i++) {
    if (SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) != 1 || SSL_do_handshake(ssl) != 1) break;
    records += Drain(out);
  }
  return records;
}

// Lingering for zero seconds makes the close that follows in Run send a reset instead of an
// orderly end.
void Reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

TlsServerScript Pop3OverTls(const std::string& certificateFile, const std::string& keyFile) {
  TlsServerScript script;
  script.certificateFile = certificateFile;
  script.keyFile = keyFile;
  script.records = {"+OK ready\r\n"};
  // rfind with position 0 is a starts-with test, so the line's CR LF or arguments do not matter.
  script.reply = [](const std::string& line) -> std::string {
    if (line.rfind("STAT", 0) == 0) return "+OK 2 320\r\n";
    // A server without unique ids.
    if (line.rfind("UIDL", 0) == 0 || line.rfind("TOP", 0) == 0) return "-ERR unknown command\r\n";
    // The close after this answer comes from closeAfter, whose default is QUIT.
    return line.rfind("QUIT", 0) == 0 ? "+OK bye\r\n" : "+OK\r\n";
  };
  return script;
}

TlsServerScript OkThenCloseNotify(const std::string& certificateFile, const std::string& keyFile) {
  TlsServerScript script;
  script.certificateFile = certificateFile;
  script.keyFile = keyFile;
  script.records = {"+OK\r\n"};
  // With keepOpen left false, Serve also shuts its sending side, so the client meets the TCP end
  // right behind the alert.
  script.closeNotify = true;
  return script;
}

TlsServer::TlsServer(TlsServerScript script) : script_(std::move(script)) {
  // Zeroed, so the port stays 0 and bind picks a free one; getsockname below reads back which.
  sockaddr_storage address{};
  socklen_t length;
  if (script_.ipv6) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&address);
    six->sin6_family = AF_INET6;
    six->sin6_addr = in6addr_loopback;
    length = sizeof *six;
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&address);
    four->sin_family = AF_INET;
    four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *four;
  }
  listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 4) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(script_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Started last, as Run uses listener_ at once. Clients may connect even before its first poll,
  // because listen has already succeeded.
  thread_ = std::thread([this] { Run(); });
}

TlsServer::~TlsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread uses listener_ and ctx_ until Run returns, so both are released only after the
  // join. The lock is let go first because Run needs it to see stopping_.
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(ctx_);
}

void TlsServer::UseCertificate(const std::string& certificateFile, const std::string& keyFile) {
  std::lock_guard lock(mutex_);
  script_.certificateFile = certificateFile;
  script_.keyFile = keyFile;
  // The next connection finds no context and builds one from the new files, while a connection
  // under way keeps its own reference. Freeing null is harmless when no client has come yet.
  SSL_CTX_free(ctx_);
  ctx_ = nullptr;
}

std::vector<bool> TlsServer::Resumptions() {
  std::lock_guard lock(mutex_);
  return resumptions_;
}

std::vector<int> TlsServer::KeyShares() {
  std::lock_guard lock(mutex_);
  return keyShares_;
}

int TlsServer::OnClientHello(SSL* ssl, int*, void* server) {
  // The extension's body: the shares' length (2 bytes), then each share's group (2), length (2) and key.
  const unsigned char* shares = nullptr;
  size_t length = 0;
  int group = 0;
  // Bytes 2 and 3 hold the first share's group, high byte first: 00 1d gives 0x001d. A missing
  // extension or an empty share list leaves 0.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_key_share, &shares, &length) == 1 && length >= 4)
    group = shares[2] << 8 | shares[3];
  auto* self = static_cast<TlsServer*>(server);
  // OpenSSL calls this from within SSL_do_handshake on the server's thread, where Serve does not
  // hold mutex_; holding it there would deadlock here.
  std::lock_guard lock(self->mutex_);
  self->keyShares_.push_back(group);
  return SSL_CLIENT_HELLO_SUCCESS;
}

std::vector<std::string> TlsServer::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string TlsServer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool TlsServer::HandshakeDone() {
  std::lock_guard lock(mutex_);
  return handshakeDone_;
}

std::optional<std::string> TlsServer::ServerName() {
  std::lock_guard lock(mutex_);
  return serverName_;
}

bool TlsServer::ClientClosedCleanly() {
  std::lock_guard lock(mutex_);
  return clientClosedCleanly_;
}

bool TlsServer::WaitDone(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // done_ is never set back, so once a first connection has ended this returns at once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_; });
}

void TlsServer::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd listening{listener_, POLLIN, 0};
    if (::poll(&listening, 1, kStepMs) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Otherwise Nagle's algorithm could hold back small writes and merge the pieces that the
    // framing cuts.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Serve(fd);
    ::close(fd);
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
}

void TlsServer::Serve(int fd) {
  if (!script_.plainText.empty()) SendAll(fd, script_.plainText);
  SSL_CTX* ctx;
  {
    std::lock_guard lock(mutex_);
    if (ctx_ == nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      // Any certificate it is given, weak ones included: judging them is the client's part.
      SSL_CTX_set_security_level(ctx_, 0);
      if (script_.tls12Only) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
      if (script_.tickets >= 0) SSL_CTX_set_num_tickets(ctx_, static_cast<size_t>(script_.tickets));
      SSL_CTX_use_certificate_chain_file(ctx_, script_.certificateFile.c_str());
      SSL_CTX_use_PrivateKey_file(ctx_, script_.keyFile.c_str(), SSL_FILETYPE_PEM);
      if (!script_.groups.empty()) SSL_CTX_set1_groups_list(ctx_, script_.groups.c_str());
      SSL_CTX_set_client_hello_cb(ctx_, OnClientHello, this);
    }
    ctx = ctx_;
    // This connection's own reference keeps the context alive if UseCertificate drops ctx_
    // meanwhile; the free at the end of Serve matches it.
    SSL_CTX_up_ref(ctx);
  }
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // With -1 an empty input BIO means "retry", so OpenSSL reports WANT_READ; 0 would look like the
  // end of the stream.
  BIO_set_mem_eof_return(in, -1);
  // The SSL object now owns both BIOs, and SSL_free releases them.
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);

  bool open = true, handshaking = script_.plainText.empty(), recordsSent = false;
  bool clear = !script_.startTlsGreeting.empty();
  if (clear) SendAll(fd, script_.startTlsGreeting);
  std::string pending;  // received text not yet a whole line
  while (open) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    pollfd peer{fd, POLLIN, 0};
    if (::poll(&peer, 1, kStepMs) <= 0) continue;
    char buffer[16384];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<size_t>(n));
    }
    // In plain text mode bytes are recorded but never answered, until the client closes or the
    // server stops.
    if (!script_.plainText.empty()) continue;
    std::string bytes(buffer, static_cast<size_t>(n));
    if (clear) {
      pending += bytes;
      // Stops at STLS, so that a ClientHello arriving in the same read stays in pending and goes
      // to OpenSSL below.
      for (size_t end; clear && open && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        if (line.rfind("STLS", 0) == 0) {
          SendAll(fd, "+OK Begin TLS\r\n");
          clear = false;
        } else {
          open = line.rfind("QUIT", 0) != 0;
        }
      }
      if (clear || !open) continue;
      bytes.swap(pending);  // what came after STLS is the handshake's
      // After the swap pending holds the raw chunk already dealt with; it must be empty before
      // decrypted lines collect in it.
      pending.clear();
      if (bytes.empty()) continue;
    }
    BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));

    if (handshaking) {
      int result = SSL_do_handshake(ssl);
      std::string flight = Drain(out);
      if (script_.resetMidHandshake) {
        SendAll(fd, flight.substr(0, flight.size() / 2));
        Reset(fd);
        break;
      }
      if (result != 1) {
        // Sent before the error is judged, so that the alert of a failed handshake still reaches
        // the client.
        SendFramed(fd, flight, script_.handshakeFraming);
        if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) break;
        continue;
      }
      handshaking = false;
      {
        std::lock_guard lock(mutex_);
        handshakeDone_ = true;
        resumptions_.push_back(SSL_session_reused(ssl) == 1);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        if (name != nullptr) serverName_ = name;
      }
      // The end of the handshake and, with TLS 1.3, the tickets, then any key updates.
      std::string after = flight;
      if (script_.keyUpdatesBefore.empty()) after += KeyUpdates(ssl, out, script_.keyUpdates);
      // In one-write mode the string keeps growing with the records and the close notify;
      // otherwise it goes out now and starts afresh.
      if (!script_.recordsInOneWrite) SendFramed(fd, after, script_.handshakeFraming), after.clear();
      for (const std::string& record : script_.records) {
        SSL_write(ssl, record.data(), static_cast<int>(record.size()));
        if (script_.recordsInOneWrite) after += Drain(out);
        else SendFramed(fd, Drain(out), script_.recordFraming);
      }
      // Bypasses OpenSSL, so these bytes go out unencrypted, ahead of any close notify.
      after += script_.rawAfterRecords;
      if (script_.closeNotify) {
        SSL_shutdown(ssl);
        after += Drain(out);
      }
      SendFramed(fd, after, script_.recordsInOneWrite ? TlsServerScript::kWhole : script_.recordFraming);
      recordsSent = true;
      // Only the sending side closes, so the client's own close notify can still be read.
      if (script_.closeNotify && !script_.keepOpen) ::shutdown(fd, SHUT_WR);
    }
    if (!recordsSent) continue;

    char text[16384];
    int got;
    // Also runs in the pass that ends the handshake: the client's first data may have come with
    // its last handshake message, and no further recv would announce it.
    while ((got = SSL_read(ssl, text, sizeof text)) > 0) {
      pending.append(text, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        // Called on the server's thread without mutex_, so a reply may use the accessors.
        std::string answer = script_.reply ? script_.reply(line) : "";
        if (!script_.keyUpdatesBefore.empty() && line.rfind(script_.keyUpdatesBefore, 0) == 0) {
          // Answers still in the BIO must precede the updates. Either operand may be evaluated
          // first: whichever drains first takes them, so the order on the wire is the same.
          SendAll(fd, Drain(out) + KeyUpdates(ssl, out, script_.keyUpdates));
        }
        if (!answer.empty()) SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        if (!script_.closeAfter.empty() && line.rfind(script_.closeAfter, 0) == 0) {
          // The alert queues behind the answer, and the send at the end of the pass carries both.
          SSL_shutdown(ssl);
          open = false;
        }
      }
      if (!open) break;
    }
    if (open) {
      int error = SSL_get_error(ssl, got);
      if (error == SSL_ERROR_ZERO_RETURN) {
        std::lock_guard lock(mutex_);
        clientClosedCleanly_ = true;
      }
      // WANT_READ means that the input is used up and the connection goes on; any other result
      // ends it.
      open = error == SSL_ERROR_WANT_READ;
    }
    SendAll(fd, Drain(out));
  }
  // OpenSSL's error queue belongs to the thread, which serves the next connection too; a leftover
  // would confuse SSL_get_error there.
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace test_support
