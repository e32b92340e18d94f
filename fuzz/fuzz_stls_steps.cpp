// The STLS step with Security 2 fed any reads: in clear before and around STLS, then either a real
// in-memory TLS server (its certificate pinned or not) that sends each further read as a record,
// or those reads raw. The real router, dialogue and secure channel run over a socket pair.
// Properties: nothing but STLS and QUIT leaves in clear, and after the ClientHello only TLS records;
// the handshake starts exactly when a "+OK" answers STLS; the step stays in range and passes 0 only
// on a secure channel; inside TLS the dialogue goes in order, only for a trusted certificate; a
// close ends the session.
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/check.h"
#include "config/settings.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "fuzz_tls_peer.h"

namespace {

// The input's first byte; the reads follow.
enum Mode { kTlsServer = 1, kPinned = 2, kTls12 = 4 };

bool StartsOk(const std::string& line) { return line.compare(0, 3, "+OK") == 0; }

// What the program must have sent in clear for the server's clear text so far, and whether its
// handshake must have begun: STLS after a "+OK" greeting, TLS after a "+OK" to STLS, else QUIT.
struct ClearSteps {
  std::string commands;
  bool handshake;
};

ClearSteps Expected(const std::string& clear) {
  std::string lines[2];
  size_t count = 0;
  for (size_t start = 0, end; count < 2 && (end = clear.find('\n', start)) != std::string::npos; start = end + 1) {
    lines[count++] = clear.substr(start, end + 1 - start);
  }
  if (count == 0) return {"", false};
  if (!StartsOk(lines[0])) return {"QUIT\r\n", false};
  if (count == 1) return {"STLS\r\n", false};
  if (!StartsOk(lines[1])) return {"STLS\r\nQUIT\r\n", false};
  return {"STLS\r\n", true};
}

// Whole TLS records and nothing else.
bool OnlyRecords(const std::string& bytes) {
  size_t at = 0;
  while (at + 5 <= bytes.size()) {
    unsigned char type = static_cast<unsigned char>(bytes[at]);
    if (type < 20 || type > 23 || bytes[at + 1] != 3) return false;
    at += 5 + (static_cast<unsigned char>(bytes[at + 3]) << 8 | static_cast<unsigned char>(bytes[at + 4]));
  }
  return at == bytes.size();
}

bool Alive(const FuzzSession& s) { return App.Sessions[0].Socket == s.socket; }

void CheckSteps(const FuzzSession& s) {
  FUZZ_CHECK(App.Sessions[0].Step >= 0 && App.Sessions[0].Step <= 4);
  FUZZ_CHECK(App.Sessions[0].Step == 0 || App.Sessions[0].Channel.Ready);
  FUZZ_CHECK(!App.Sessions[0].StartTlsPending || (App.Sessions[0].Step == 0 && !App.Sessions[0].Channel.Open));
  FUZZ_CHECK(Alive(s) || (App.Sessions[0].Socket == INVALID_SOCKET && App.Sessions[0].Step == 0 && !App.Sessions[0].Channel.Open &&
                          !App.Sessions[0].StartTlsPending));
}

// Sends bytes to the program and, as the layer does, a read event again while its end holds unread bytes.
void SendToProgram(const FuzzSession& s, const std::string& bytes) {
  (void)!::send(s.server, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  for (int i = 0; i < 64 && Alive(s); i++) {
    Deliver(s.socket, FD_READ);
    CheckSteps(s);
    int unread = 0;
    if (!Alive(s) || ioctl(s.own, FIONREAD, &unread) != 0 || unread == 0) return;
  }
}

// The server in memory: what the program sends goes in, the text it sends inside TLS is kept.
struct TlsPeer {
  SSL* ssl = nullptr;
  BIO* in = nullptr;
  BIO* out = nullptr;
  std::string text;

  explicit TlsPeer(bool tls12)
      : ssl(SSL_new(FuzzServerContext())), in(BIO_new(BIO_s_mem())), out(BIO_new(BIO_s_mem())) {
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    if (tls12) SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
  }
  ~TlsPeer() { SSL_free(ssl); }
  void Take(const std::string& bytes) {
    if (!bytes.empty()) BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));
    char buffer[4096];
    for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  }
};

struct Run {
  FuzzSession session;
  std::string wire;  // everything the program sent
  size_t clearEnd = 0;

  // Takes what the program sent since the last look; the part after its clear commands must be records.
  std::string Sent() {
    std::string got = DrainSocket(session.server);
    wire += got;
    FUZZ_CHECK(OnlyRecords(wire.substr(clearEnd)));
    return got;
  }
  // The peer answers until it has nothing more to say (the handshake takes a few rounds).
  void Exchange(TlsPeer& peer) {
    for (int round = 0; round < 8; round++) {
      std::string answer = DrainBio(peer.out);
      if (answer.empty() || !Alive(session)) return;
      SendToProgram(session, answer);
      peer.Take(Sent());
    }
  }
  void Close() {
    if (Alive(session)) Deliver(session.socket, FD_CLOSE);
    FUZZ_CHECK(App.Sessions[0].Socket == INVALID_SOCKET && App.Sessions[0].Step == 0 && !App.Sessions[0].Channel.Open &&
               !App.Sessions[0].StartTlsPending);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzProgram(argc, argv);
  // No system trust: the peer's self-signed certificate is trusted by its pin or not at all.
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
  App.Accounts[0].Security = SECURITY_STARTTLS;
  App.settings.ErrorMessages = 0;
  snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "localhost");
  FuzzServerContext();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0];
  const bool pinned = mode & kPinned;
  snprintf(App.Accounts[0].CertificatePin, sizeof App.Accounts[0].CertificatePin, "%s",
           pinned ? FuzzServerFingerprint().c_str() : "");
  Run run{OpenFuzzSession(), "", 0};
  std::vector<std::string> reads = SplitReads(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  // In clear, until the program's ClientHello.
  std::string clear;
  size_t next = 0;
  bool handshake = false;
  for (; next < reads.size() && !handshake && Alive(run.session); next++) {
    if (reads[next].empty()) break;  // the server closes
    clear += reads[next];
    SendToProgram(run.session, reads[next]);
    run.wire += DrainSocket(run.session.server);
    ClearSteps expected = Expected(clear);
    handshake = expected.handshake;
    FUZZ_CHECK(run.wire.compare(0, expected.commands.size(), expected.commands) == 0);
    FUZZ_CHECK(handshake ? run.wire.size() > expected.commands.size() && run.wire[expected.commands.size()] == 0x16
                         : run.wire == expected.commands);
    FUZZ_CHECK(!expected.handshake || App.Sessions[0].Channel.Open || !Alive(run.session));
    FUZZ_CHECK(expected.commands.find("QUIT") == std::string::npos || !Alive(run.session));
    run.clearEnd = expected.commands.size();
  }
  FUZZ_CHECK(run.wire.find("USER") == std::string::npos && run.wire.find("PASS") == std::string::npos);

  if (handshake && (mode & kTlsServer)) {
    TlsPeer peer(mode & kTls12);
    peer.Take(run.wire.substr(run.clearEnd));
    FUZZ_CHECK(OnlyRecords(run.wire.substr(run.clearEnd)));
    run.Exchange(peer);
    // The handshake done, the dialogue goes on at USER, and only for a certificate trusted by its pin.
    if (pinned && SSL_is_init_finished(peer.ssl) && Alive(run.session)) FUZZ_CHECK(peer.text == "USER fuzz\r\n");
    FUZZ_CHECK(pinned || (peer.text.empty() && (!SSL_is_init_finished(peer.ssl) || !Alive(run.session))));
    for (; next < reads.size() && Alive(run.session) && !reads[next].empty(); next++) {
      SSL_write(peer.ssl, reads[next].data(), static_cast<int>(reads[next].size()));
      run.Exchange(peer);
      FUZZ_CHECK(DialogueInOrder(peer.text, kFuzzDialogue));
    }
    FUZZ_CHECK(pinned || peer.text.empty());
  } else if (handshake) {
    // No server behind the STLS: whatever comes is fed to the handshake as it is.
    for (; next < reads.size() && Alive(run.session) && !reads[next].empty(); next++) {
      SendToProgram(run.session, reads[next]);
      run.Sent();
    }
  }
  run.Close();
  run.Sent();  // a close notify at most
  ::close(run.session.server);
  return 0;
}
