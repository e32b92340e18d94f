// Network namespaces for tests: made by the test, held by file descriptors (gone with the test process),
// and a veth pair between two of them. Addresses come from 198.18.0.0/15 and live only inside them.
#pragma once
#include <string>
#include <vector>

namespace test_support {

class NetNamespace {
 public:
  NetNamespace();  // a new, empty namespace; see Why() when it could not be made
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool Ready() const { return fd_ >= 0; }
  const std::string& Why() const { return why_; }
  // A path naming it, for `ip ... netns`.
  std::string Path() const;
  // Runs a command (argv, no shell) inside it; true when it exits 0.
  bool Run(const std::vector<std::string>& argv) const;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string why_;
};

// Puts the calling thread into a namespace for the scope's life (sockets it opens and processes it
// starts belong there), then back.
class InNamespace {
 public:
  explicit InNamespace(const NetNamespace& space);
  ~InNamespace();
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;
  bool Entered() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// Namespace "host" with wan0 198.18.0.1/24 and a default route via "server" with peer0 198.18.0.2/24.
class VethPair {
 public:
  static constexpr const char* kHostAddress = "198.18.0.1";
  static constexpr const char* kServerAddress = "198.18.0.2";
  VethPair();
  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  NetNamespace& Host() { return host_; }
  NetNamespace& Server() { return server_; }
  // ip commands in one of them ("ip" is added in front).
  bool HostIp(const std::vector<std::string>& args) { return Ip(host_, args); }
  bool ServerIp(const std::vector<std::string>& args) { return Ip(server_, args); }

 private:
  static bool Ip(const NetNamespace& space, std::vector<std::string> args);
  NetNamespace host_;
  NetNamespace server_;
  bool ready_ = false;
  std::string why_;
};

}  // namespace test_support
