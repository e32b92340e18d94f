// The program's secure channel fed bursts larger than its buffer: after a real handshake with an
// in-memory server (its certificate pinned), a line the input repeats up to 255 times, sent as
// records in one go, with tickets and key updates asking for ours among them when the input says.
// Properties: whole records are used up, never refused as a full buffer; text past one read's
// buffer comes in its turn, so the line's end after the burst completes it and the dialogue acts on
// it once (USER after "+OK", QUIT otherwise); an owed key update goes out before USER; the same
// burst given raw, not as records, ends in an error or waits, never worse.
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/check.h"
#include "config/settings.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "fuzz_tls_peer.h"

namespace {

enum Mode { kTls12 = 1, kTickets = 2, kKeyUpdates = 4, kRaw = 8 };

bool Alive(const FuzzSession& s) { return App.Sessions[0].Socket == s.socket; }

// Sends everything, as fast as the program takes it: a read event whenever its end holds bytes.
void Feed(const FuzzSession& s, const std::string& bytes) {
  size_t sent = 0;
  for (int turn = 0; Alive(s) && turn < (1 << 20); turn++) {
    if (sent < bytes.size()) {
      ssize_t n = ::send(s.server, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    int unread = 0;
    if (ioctl(s.own, FIONREAD, &unread) == 0 && unread > 0) {
      Deliver(s.socket, FD_READ);
    } else if (sent == bytes.size()) {
      return;
    }
  }
}

struct Peer {
  SSL* ssl;
  BIO* in;
  BIO* out;
  std::string text;  // what the program sent inside TLS

  explicit Peer(bool tls12) : ssl(SSL_new(FuzzServerContext())), in(BIO_new(BIO_s_mem())), out(BIO_new(BIO_s_mem())) {
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    if (tls12) SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
  }
  ~Peer() { SSL_free(ssl); }
  void Take(const std::string& bytes) {
    if (!bytes.empty()) BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));
    char buffer[4096];
    for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzProgram(argc, argv);
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
  AccountSettings& account = App.Accounts[0];
  account.Security = SECURITY_TLS;
  App.settings.ErrorMessages = 0;
  snprintf(account.POPAddress, sizeof account.POPAddress, "localhost");
  snprintf(account.CertificatePin, sizeof account.CertificatePin, "%s", FuzzServerFingerprint().c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int mode = data[0], repeats = 1 + data[1], extras = data[2] % 64;
  std::string line(reinterpret_cast<const char*>(data + 3), size - 3);
  for (char& c : line) c = c == '\n' ? ' ' : c;  // one line, ended after the burst

  FuzzSession session = OpenFuzzSession();
  Deliver(session.socket, FD_CONNECT);  // the handshake starts
  Peer peer(mode & kTls12);
  for (int round = 0; round < 8 && Alive(session) && !SSL_is_init_finished(peer.ssl); round++) {
    peer.Take(DrainSocket(session.server));
    Feed(session, DrainBio(peer.out));
  }
  FUZZ_CHECK(Alive(session) && App.Sessions[0].Channel.Ready);

  std::string burst = DrainBio(peer.out);  // the handshake's own tickets
  if (mode & kTickets) {
    for (int i = 0; i < extras; i++) SSL_new_session_ticket(peer.ssl), SSL_do_handshake(peer.ssl);
    burst += DrainBio(peer.out);
  }
  for (int i = 0; i < repeats; i++) {
    if ((mode & kKeyUpdates) && i < extras) SSL_key_update(peer.ssl, SSL_KEY_UPDATE_REQUESTED);
    if (!line.empty()) SSL_write(peer.ssl, line.data(), static_cast<int>(line.size()));
    burst += DrainBio(peer.out);
  }
  SSL_write(peer.ssl, "\r\n", 2);
  burst += DrainBio(peer.out);
  if (mode & kRaw) {
    Feed(session, std::string(repeats, '\x17') + line);
  } else {
    Feed(session, burst);
    // The line, whole or cut to its beginning, is one reply: USER after "+OK", else the refusal's QUIT.
    peer.Take(DrainSocket(session.server));
    std::string first = line.empty() ? "\r\n" : line;
    bool ok = first.compare(0, 3, "+OK") == 0;
    FUZZ_CHECK(peer.text == (ok ? "USER fuzz\r\n" : "QUIT\r\n"));
    FUZZ_CHECK(Alive(session) == ok);
  }
  if (Alive(session)) Deliver(session.socket, FD_CLOSE);
  FUZZ_CHECK(App.Sessions[0].Socket == INVALID_SOCKET && !App.Sessions[0].Channel.Open);
  ::close(session.server);
  return 0;
}
