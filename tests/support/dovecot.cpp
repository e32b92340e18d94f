// Dovecot for the end-to-end tests: configuration, users and Maildirs written here, the master run in the foreground.
//
// Measured on Dovecot 2.3: login processes refuse to run as root and mail users with
// UID 0 are refused, so as root every process runs as "nobody", which then owns the
// Maildirs and must be able to enter the folder; as another user everything runs as
// that user. Login and pop3 processes are kept and reused (service_count 0) so a check
// pays no process start, and auth_failure_delay 0 keeps a wrong password from delaying.
// Only root may chroot, so the login and anvil processes do not.
#include "support/dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kDovecot[] = "/usr/sbin/dovecot";

// The loopback address with the port; both families keep the port at the same place.
socklen_t LoopbackAddress(const std::string& text, int port, sockaddr_storage* address) {
  *address = {};
  reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(static_cast<uint16_t>(port));
  if (text.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr);
    return sizeof *in6;
  }
  auto* in4 = reinterpret_cast<sockaddr_in*>(address);
  in4->sin_family = AF_INET;
  inet_pton(AF_INET, text.c_str(), &in4->sin_addr);
  return sizeof *in4;
}

int FreeLoopbackPort(const std::string& text) {
  sockaddr_storage address;
  socklen_t length = LoopbackAddress(text, 0, &address);
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ::close(fd);
  return port;
}

// Generated names keep their varying part last: a shared tail makes Dovecot's STAT slow.
void WriteMaildir(const std::string& root, int messages, uid_t uid, gid_t gid) {
  for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(root + "/" + sub);
  for (int i = 1; i <= messages; ++i) {
    std::string body = "From: sender@example.com\r\nTo: user@example.com\r\nSubject: Message " +
                       std::to_string(i) + "\r\n\r\nHello number " + std::to_string(i) + ".\r\n";
    WriteFileBytes(root + "/new/1700000000.tindrell-test." + std::to_string(i), body);
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) (void)!::chown(entry.path().c_str(), uid, gid);
  (void)!::chown(root.c_str(), uid, gid);
}

}  // namespace

Dovecot::Dovecot(const std::vector<Mailbox>& mailboxes, const std::string& address, const DovecotTls& tls,
                 DovecotProtocol protocol, const DovecotOAuth& oauth)
    : address_(address), protocol_(protocol) {
  if (access(kDovecot, X_OK) != 0) {
    failure_ = std::string(kDovecot) + " is not installed (tools/setup.sh installs it)";
    return;
  }
  if (protocol_ != DovecotProtocol::kPop3 && access("/usr/lib/dovecot/imap", X_OK) != 0) {
    failure_ = "dovecot-imapd is not installed (tools/setup.sh installs it)";
    return;
  }
  port_ = FreeLoopbackPort(address_);
  if (!tls.certificateFile.empty()) tlsPort_ = FreeLoopbackPort(address_);
  if (!Configure(mailboxes, tls, oauth)) return;
  Launch();
}

void Dovecot::Launch() {
  std::string config = dir_.Path() + "/dovecot.conf";
  std::string output = dir_.Path() + "/dovecot.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(kDovecot), const_cast<char*>("-F"), const_cast<char*>("-c"), config.data(),
                  nullptr};
  // Its own process group: a stop reaches every process of it at once, as a system shutdown does.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  int spawned = posix_spawn(&pid_, kDovecot, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    pid_ = -1;
    failure_ = "cannot start dovecot";
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ > 0 && !WaitForGreeting(10000)) {
    failure_ = "no greeting on port " + std::to_string(port_) + ": " + ReadFileBytes(dir_.Path() + "/dovecot.log") +
               ReadFileBytes(output);
  }
}

Dovecot::~Dovecot() { Stop(); }

bool Dovecot::Start(std::string* why) {
  failure_.clear();
  Launch();
  return Started(why);
}

void Dovecot::Deliver(const std::string& user, const std::string& subject) {
  DeliverMessage(user, "From: sender@example.com\r\nTo: " + user + "@example.com\r\nSubject: " + subject +
                           "\r\n\r\nDelivered.\r\n");
}

void Dovecot::DeliverMessage(const std::string& user, const std::string& message) {
  std::string maildir = dir_.Path() + "/mail/" + user + "/Maildir";
  std::string name = "1800000000.tindrell-delivery." + std::to_string(++delivered_);
  std::string tmp = maildir + "/tmp/" + name;
  WriteFileBytes(tmp, message);
  struct stat folder;
  if (::stat(maildir.c_str(), &folder) == 0) (void)!::chown(tmp.c_str(), folder.st_uid, folder.st_gid);
  fs::rename(tmp, maildir + "/new/" + name);
}

void Dovecot::ForgetUids(const std::string& user) {
  std::string maildir = dir_.Path() + "/mail/" + user + "/Maildir";
  fs::remove(maildir + "/dovecot-uidlist");
  for (const auto& entry : fs::directory_iterator(maildir))
    if (entry.path().filename().string().rfind("dovecot.index", 0) == 0) fs::remove(entry.path());
}

std::map<std::string, std::string> Dovecot::Flags(const std::string& user) const {
  std::map<std::string, std::string> flags;
  std::string maildir = dir_.Path() + "/mail/" + user + "/Maildir";
  for (const char* sub : {"new", "cur"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(maildir + "/" + sub, error)) {
      std::string name = entry.path().filename().string();
      size_t info = name.find(":2,");
      flags[name.substr(0, info)] = info == std::string::npos ? "" : name.substr(info + 3);
    }
  }
  return flags;
}

void Dovecot::Stop() {
  if (pid_ <= 0) return;
  // The master does not wait for its mail processes; they, and it, go on the group's signal.
  ::kill(-pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (::kill(-pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (::kill(-pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Dovecot::Started(std::string* why) const {
  if (why) *why = failure_;
  return failure_.empty();
}

bool Dovecot::Configure(const std::vector<Mailbox>& mailboxes, const DovecotTls& tls, const DovecotOAuth& oauth) {
  const std::string& root = dir_.Path();
  bool asRoot = geteuid() == 0;
  const passwd* account = asRoot ? getpwnam("nobody") : getpwuid(geteuid());
  if (!account) {
    failure_ = "no account for the mail user";
    return false;
  }
  chmod(root.c_str(), 0755);  // the unprivileged processes reach their sockets and Maildirs through it
  std::string users;
  for (const Mailbox& box : mailboxes) {
    std::string home = root + "/mail/" + box.user;
    WriteMaildir(home + "/Maildir", box.messages, account->pw_uid, account->pw_gid);
    (void)!::chown(home.c_str(), account->pw_uid, account->pw_gid);
    users += box.user + ":{PLAIN}" + box.password + ":" + std::to_string(account->pw_uid) + ":" +
             std::to_string(account->pw_gid) + "::" + home + "\n";
  }
  WriteFileBytes(root + "/users", users);
  chmod((root + "/users").c_str(), 0644);
  // Dovecot takes the group by its name only.
  const group* primary = getgrgid(account->pw_gid);
  std::string group = asRoot ? "nogroup" : primary ? primary->gr_name : "";
  std::string user = account->pw_name;
  bool imap = protocol_ != DovecotProtocol::kPop3;
  std::string name = imap ? "imap" : "pop3";
  // Introspection answers with the user's name as "sub"; the token's owner must be the user who signs in.
  std::string passdbs = "passdb {\n  driver = passwd-file\n  args = " + root + "/users\n}\n";
  if (!oauth.introspectionUrl.empty()) {
    // A copy the unprivileged auth process can read.
    if (!oauth.caFile.empty()) {
      WriteFileBytes(root + "/oauth2-ca.pem", ReadFileBytes(oauth.caFile));
      chmod((root + "/oauth2-ca.pem").c_str(), 0644);
    }
    WriteFileBytes(root + "/oauth2.conf", "introspection_mode = post\n"
                                          "introspection_url = " + oauth.introspectionUrl + "\n"
                                          "username_attribute = sub\n"
                                          "active_attribute = active\n"
                                          "active_value = true\n" +
                                          (oauth.caFile.empty() ? "" : "tls_ca_cert_file = " + root + "/oauth2-ca.pem\n"));
    chmod((root + "/oauth2.conf").c_str(), 0644);
    passdbs = "auth_mechanisms = plain login xoauth2 oauthbearer\nauth_verbose = yes\n"
              "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + root + "/oauth2.conf\n}\n"
              "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n  args = " + root + "/users\n}\n";
  }
  WriteFileBytes(root + "/dovecot.conf",
                 "base_dir = " + root + "/run\n"
                 "state_dir = " + root + "/state\n"
                 "log_path = " + root + "/dovecot.log\n"
                 "protocols = " + std::string(imap ? "imap" : "pop3") + "\n"
                 "listen = " + address_ + "\n"
                 + (tls.certificateFile.empty()
                        ? std::string("ssl = no\ndisable_plaintext_auth = no\n")
                        : "ssl = required\nssl_cert = <" + tls.certificateFile + "\nssl_key = <" + tls.keyFile +
                              "\nssl_min_protocol = TLSv1.2\ndisable_plaintext_auth = yes\n") +
                 (protocol_ == DovecotProtocol::kImapWithoutIdle ? "imap_capability = IMAP4rev1 LITERAL+\n" : "") +
                 "auth_failure_delay = 0\n"
                 "default_internal_user = " + user + "\n"
                 "default_internal_group = " + group + "\n"
                 "default_login_user = " + user + "\n"
                 "mail_location = maildir:~/Maildir\n"
                 + passdbs +
                 "userdb {\n  driver = passwd-file\n  args = " + root + "/users\n}\n"
                 "service " + name + "-login {\n"
                 "  chroot =\n"
                 "  inet_listener " + name + " {\n    address = " + address_ + "\n    port = " + std::to_string(port_) + "\n  }\n" +
                 (tlsPort_ == 0 ? std::string()
                                : "  inet_listener " + name + "s {\n    address = " + address_ + "\n    port = " +
                                      std::to_string(tlsPort_) + "\n    ssl = yes\n  }\n") +
                 "  service_count = 0\n  process_min_avail = 1\n}\n"
                 "service " + name + " {\n  service_count = 0\n  process_min_avail = 1\n}\n"
                 "service auth {\n  client_limit = 2000\n}\n"
                 "service anvil {\n  chroot =\n" +
                 // Each refused token is a new one: the penalty would delay every refusal after the first.
                 (oauth.introspectionUrl.empty() ? "" : "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n") +
                 "}\n");
  return true;
}

bool Dovecot::WaitForGreeting(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(address_, port_, &address);
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string expected = protocol_ != DovecotProtocol::kPop3 ? "* O" : "+OK";
    char greeting[3] = {0};
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      pollfd p{fd, POLLIN, 0};
      ok = ::poll(&p, 1, 2000) == 1 && ::recv(fd, greeting, sizeof greeting, MSG_WAITALL) == 3 &&
           std::string(greeting, 3) == expected;
    }
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
