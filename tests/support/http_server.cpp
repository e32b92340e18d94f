// The scripted HTTP server: POSIX sockets, one connection at a time.
#include "support/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace test_support {
namespace {

// The request's length once its headers are in: headers plus Content-Length; 0 while incomplete.
size_t RequestLength(const std::string& bytes) {
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  size_t length = end + 4;
  std::string head = bytes.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break keeps the match at the start of a header line. Its 2 bytes and the 15
  // of the field name and colon make the 17 skipped below, and strtoul passes over the space
  // before the digits. With the blank line at offset 100 and a length of 20, the result is 100 + 4
  // + 20 = 124.
  size_t field = head.find("\r\ncontent-length:");
  if (field != std::string::npos) length += std::strtoul(head.c_str() + field + 17, nullptr, 10);
  return length;
}

}  // namespace

std::string HttpAnswer(const std::string& statusLine, const std::string& headers, const std::string& body) {
  return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // Port 0 in the zeroed address lets the kernel choose, so getsockname has to read the chosen
  // port back. When a step fails the result stays 0.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ::ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

HttpServer::HttpServer(std::string answer, bool hold) : answer_(std::move(answer)), hold_(hold) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback interface";
    return;
  }
  port_ = ::ntohs(address.sin_port);
  // Started last, since Run uses the listener from its first step. The early return above leaves
  // the thread not joinable, which the destructor checks for.
  thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
  // Both loops look at this flag again after at most a 50 ms poll, so the join ends soon. The
  // listener is closed only after it, when the thread no longer polls it.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<std::string> HttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::Run() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}

void HttpServer::Serve(int fd) {
  std::string bytes;
  while (!stopping_) {
    size_t length = RequestLength(bytes);
    if (length != 0 && bytes.size() >= length) break;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // A client that closes early, or an error, ends the reading; whatever came in so far is still
    // recorded.
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  {
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // Requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(bytes);
  }
  while (hold_ && !stopping_) ::poll(nullptr, 0, 50);
  for (size_t sent = 0; sent < answer_.size();) {
    // One send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a vanished
    // client into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace test_support
