// A real POP3 server for end-to-end tests: Dovecot from its own configuration in a temporary folder.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_store.h"

struct Mailbox {
  std::string user;
  std::string password;
  int messages;  // in new/, each a small text message
};

// With a certificate: ssl = required (STLS on the plain port) and a second port that speaks TLS
// from the first byte.
struct DovecotTls {
  std::string certificateFile, keyFile;
};

class Dovecot {
 public:
  // Starts it on a free loopback port (127.0.0.1 or ::1) and waits (bounded) for its greeting; see Started().
  explicit Dovecot(const std::vector<Mailbox>& mailboxes, const std::string& address = "127.0.0.1",
                   const DovecotTls& tls = {});
  ~Dovecot();  // stops the server and every process of it, whatever state it is in
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  // False with the reason when it did not come up.
  bool Started(std::string* why) const;
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }  // 0 without a certificate
  // A user's Maildir (new/, cur/, tmp/ and Dovecot's own files), owned by the mail user.
  std::string Maildir(const std::string& user) const { return dir_.Path() + "/mail/" + user + "/Maildir"; }

 private:
  bool Configure(const std::vector<Mailbox>& mailboxes, const DovecotTls& tls);
  bool WaitForGreeting(int timeoutMs);

  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;
  std::string failure_;
};
