// A loopback TCP proxy in its own thread that counts what crosses it: bytes each way and the client's turns.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

struct WireCount {
  int connections = 0;
  int roundTrips = 0;  // times the client spoke after the server: one command (or pipelined burst) and its reply
  long toServer = 0;
  long toClient = 0;
};

class WireProxy {
 public:
  explicit WireProxy(int upstreamPort);
  ~WireProxy();  // stops the thread, closes every socket
  WireProxy(const WireProxy&) = delete;
  WireProxy& operator=(const WireProxy&) = delete;
  int Port() const { return port_; }
  // What crossed since the last call; waits (bounded) until every connection has closed.
  WireCount Take();

 private:
  void Run();
  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> open_{0};
  std::mutex mutex_;
  WireCount count_;
  std::thread thread_;
};
