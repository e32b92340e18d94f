// A scripted HTTP/1.1 server for tests: 127.0.0.1 on a free port, its own thread. Each connection's
// request (headers and a Content-Length body) is kept as it came off the wire, answered with the
// canned bytes, and closed.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class HttpServer {
 public:
  // hold: the request is taken in and never answered while the server lives.
  explicit HttpServer(std::string answer, bool hold = false);
  ~HttpServer();  // stops the thread, closes the listener
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  // Every request so far, byte for byte.
  std::vector<std::string> Requests();

 private:
  void Run();
  void Serve(int fd);

  std::string answer_;
  bool hold_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on (bound, then closed).
int ClosedPort();

// An answer with a Content-Length body.
std::string HttpAnswer(const std::string& statusLine, const std::string& headers, const std::string& body);

}  // namespace test_support
