// TokenServer: accepts on its thread, serves each connection on one of its own, answers by script.
#include "support/token_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace test_support {

// Answers HTTP requests from a script. Run accepts connections and gives each a thread, where
// Serve reads one request, records its body, waits while held_ is set, then sends the next answer
// and closes. mutex_ guards the shared state, and changed_ wakes both WaitRequests and the held
// Serve threads. A descriptor stays in open_ from its accept until Serve closes it, so that the
// destructor can interrupt a blocked recv.
TokenServer::TokenServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener_, 16);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Keeps answers_ from being empty before Answer is called, as Serve takes the front unchecked.
  answers_.push_back({500, "{}"});
  thread_ = std::thread([this] { Run(); });
}

TokenServer::~TokenServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Only shut down here; each Serve thread closes its own descriptor.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
  }
  ::shutdown(listener_, SHUT_RDWR);
  // Run joins the connection threads before it returns, so no thread uses the members after this.
  thread_.join();
  ::close(listener_);
}

std::string TokenServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/token"; }

void TokenServer::Answer(std::vector<TokenAnswer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The list must hold at least one answer, for the same front().
  answers_.assign(answers.begin(), answers.end());
}

void TokenServer::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void TokenServer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

std::vector<std::string> TokenServer::Bodies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bodies_;
}

bool TokenServer::WaitRequests(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return bodies_.size() >= n; });
}

void TokenServer::Run() {
  std::vector<std::thread> servers;
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    // The destructor has already gone through open_, so nothing would wake a connection added now.
    if (stopping_) {
      ::close(fd);
      break;
    }
    open_.push_back(fd);
    servers.emplace_back([this, fd] { Serve(fd); });
  }
  for (auto& t : servers) t.join();
}

void TokenServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  size_t bodyAt = std::string::npos, length = 0;
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
    // Searches the whole request, since the blank line may be split between two reads.
    if (bodyAt == std::string::npos && (bodyAt = request.find("\r\n\r\n")) != std::string::npos) {
      bodyAt += 4;
      std::string headers = request.substr(0, bodyAt);
      std::transform(headers.begin(), headers.end(), headers.begin(), ::tolower);
      size_t at = headers.find("content-length:");
      // 15 is the length of "content-length:"; stoul skips the space and stops at the CR, so "
      // 27\r\n" gives 27.
      length = at == std::string::npos ? 0 : std::stoul(headers.substr(at + 15));
    }
    if (bodyAt != std::string::npos && request.size() >= bodyAt + length) break;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (bodyAt != std::string::npos && !stopping_) {
    bodies_.push_back(request.substr(bodyAt, length));
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_ || stopping_; });
    if (!stopping_) {
      TokenAnswer answer = answers_.front();
      // With answers A and B, the requests get A, B, B and so on.
      if (answers_.size() > 1) answers_.pop_front();
      std::string response = "HTTP/1.1 " + std::to_string(answer.status) +
                             " X\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
      // A slow send must not block the other connections or the test's calls.
      lock.unlock();
      ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
      lock.lock();
    }
  }
  // Removed and closed under one lock, so open_ never holds a number that the system has reused.
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::close(fd);
}

std::string GrantBody(const std::string& accessToken, int lifetime, const std::string& refreshToken) {
  std::string body = "{\"access_token\":\"" + accessToken + "\",\"token_type\":\"Bearer\",\"expires_in\":" +
                     std::to_string(lifetime);
  // Values go in without JSON escaping, so they must hold no quotes or backslashes.
  if (!refreshToken.empty()) body += ",\"refresh_token\":\"" + refreshToken + "\"";
  return body + "}";
}

}  // namespace test_support
