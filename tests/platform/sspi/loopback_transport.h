// A blocking loopback TCP connection as the SSPI client's transport, for the tests that drive it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "platform/sspi/sspi_client.h"

class LoopbackTransport : public SspiTransport {
 public:
  explicit LoopbackTransport(int port) : port_(port) { Connect(); }
  ~LoopbackTransport() override { ::close(fd_); }
  int Receive(char* buffer, int capacity) override {
    ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), 0);
    return n < 0 ? -1 : static_cast<int>(n);
  }
  bool Send(const char* bytes, int length) override {
    return ::send(fd_, bytes, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
  }
  bool Reconnect() override {
    ::close(fd_);
    Connect();
    return connected_;
  }
  // One line in clear, read a byte at a time so that nothing of what follows is taken.
  std::string Line() {
    std::string line;
    char c;
    while (line.size() < 512 && Receive(&c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  bool Connected() const { return connected_; }

 private:
  void Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval bound{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  int port_;
  int fd_ = -1;
  bool connected_ = false;
};
