// A scripted token endpoint for tests: HTTP/1.1 on 127.0.0.1, its own thread, one request per
// connection, each request's path and form body recorded, the answers taken in order.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct TokenAnswer {
  int status;
  std::string body;  // sent as application/json
};

class TokenServer {
 public:
  TokenServer();
  ~TokenServer();  // stops the thread, closes every connection, answers nothing more
  TokenServer(const TokenServer&) = delete;
  TokenServer& operator=(const TokenServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const;  // http://127.0.0.1:<port>/token
  // The answers of the coming requests, in order; the last one stays for every later request.
  void Answer(std::vector<TokenAnswer> answers);
  // While held, requests are read and recorded but their answers wait for Release.
  void Hold();
  void Release();
  // The form bodies received, in order.
  std::vector<std::string> Bodies();
  // Blocks (without pumping the caller's loop) until n requests came; false after timeoutMs.
  bool WaitRequests(size_t n, int timeoutMs);

 private:
  void Run();
  void Serve(int fd);

  int listener_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  bool held_ = false;
  std::deque<TokenAnswer> answers_;
  std::vector<std::string> bodies_;
  std::vector<int> open_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// A token reply granting access_token for lifetime seconds, and a rotated refresh token unless empty.
std::string GrantBody(const std::string& accessToken, int lifetime, const std::string& refreshToken);

}  // namespace test_support
