// A real POP3 server for end-to-end tests: Dovecot from its own configuration in a temporary folder.
#pragma once
#include <sys/types.h>

#include <map>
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

// With an introspection URL: an oauth2 passdb takes XOAUTH2 and OAUTHBEARER, asking the authorization
// server about each token; passwords go on to the users file as before.
struct DovecotOAuth {
  std::string introspectionUrl;  // the client's name and secret in it: http://id:secret@127.0.0.1:port/path
  std::string caFile;            // what an https server's certificate is checked against
};

// What it serves: POP3 (pop3 and pop3s listeners), or IMAP (imap and imaps) in their place; kImapWithoutIdle
// leaves IDLE out of the capabilities after the login, so that a client polls.
enum class DovecotProtocol { kPop3, kImap, kImapWithoutIdle };

class Dovecot {
 public:
  // Starts it on a free loopback port (127.0.0.1 or ::1) and waits (bounded) for its greeting; see Started().
  explicit Dovecot(const std::vector<Mailbox>& mailboxes, const std::string& address = "127.0.0.1",
                   const DovecotTls& tls = {}, DovecotProtocol protocol = DovecotProtocol::kPop3,
                   const DovecotOAuth& oauth = {});
  ~Dovecot();  // stops the server and every process of it, whatever state it is in
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  // False with the reason when it did not come up.
  bool Started(std::string* why) const;
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }  // 0 without a certificate
  // A user's Maildir (new/, cur/, tmp/ and Dovecot's own files), owned by the mail user.
  std::string Maildir(const std::string& user) const { return dir_.Path() + "/mail/" + user + "/Maildir"; }

  // Its log (sign-ins refused and why, with auth_verbose).
  std::string Log() const { return ReadFileBytes(dir_.Path() + "/dovecot.log"); }

  // Stops the server as a shutdown does (its IMAP sessions say BYE), and starts it again on the same ports.
  void Stop();
  bool Start(std::string* why);
  // A new message in the user's Maildir, as a delivery makes it: written in tmp/, renamed into new/.
  void Deliver(const std::string& user, const std::string& subject);
  // The same with the message's own bytes.
  void DeliverMessage(const std::string& user, const std::string& message);
  // Dovecot forgets the UIDs it gave (its uidlist and indexes removed): the mailbox gets a new UIDVALIDITY.
  void ForgetUids(const std::string& user);
  // Every message of the user's Maildir by its unique name, with its flags ("" while in new/).
  std::map<std::string, std::string> Flags(const std::string& user) const;

 private:
  bool Configure(const std::vector<Mailbox>& mailboxes, const DovecotTls& tls, const DovecotOAuth& oauth);
  bool WaitForGreeting(int timeoutMs);
  void Launch();

  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;
  DovecotProtocol protocol_;
  int delivered_ = 0;
  std::string failure_;
};
