// A loopback listener that never speaks, for checks that must stay connecting.
#pragma once

// A TCP listener on 127.0.0.1 that never accepts and never speaks: the connect of a check
// completes through the backlog and the greeting never comes, so the check stays connecting.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
