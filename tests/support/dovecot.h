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

class Dovecot {
 public:
  // Starts it on a free loopback port (127.0.0.1 or ::1) and waits (bounded) for its greeting; see Started().
  explicit Dovecot(const std::vector<Mailbox>& mailboxes, const std::string& address = "127.0.0.1");
  ~Dovecot();  // stops the server and every process of it, whatever state it is in
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  // False with the reason when it did not come up.
  bool Started(std::string* why) const;
  int Port() const { return port_; }

 private:
  bool Configure(const std::vector<Mailbox>& mailboxes);
  bool WaitForGreeting(int timeoutMs);

  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string failure_;
};
