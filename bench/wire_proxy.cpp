// The counting proxy: one poll loop over the listener and every client/server pair.
#include "wire_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One client connection and the upstream connection opened for it. Both are closed together, and
// client is then set to -1 to mark the pair for removal.
struct Pair {
  int client, server;
  bool serverSpokeLast = false;
};

}  // namespace

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// thread starts last, because Run uses the listener and the wake pipe, and Port is valid as soon
// as the constructor returns.
WireProxy::WireProxy(int upstreamPort) : upstream_(upstreamPort) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
  listen(listener_, 16);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  (void)!pipe2(wake_, O_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

// The byte ends the poll in Run. The descriptors are closed only after the join, so the thread
// does not poll a closed one.
WireProxy::~WireProxy() {
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
}

// Reading and clearing happen under one lock, so no count falls between them. After a timeout,
// what crosses later belongs to the next call.
WireCount WireProxy::Take() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open_ > 0 && std::chrono::steady_clock::now() < deadline) usleep(200);
  std::lock_guard<std::mutex> lock(mutex_);
  WireCount taken = count_;
  count_ = WireCount{};
  return taken;
}

void WireProxy::Run() {
  std::vector<Pair> pairs;
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = Loopback(upstream_);
      if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pairs.push_back({client, server});
        ++open_;
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_.connections;
      } else {
        close(client);
        close(server);
      }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      bool closed = false;
      for (bool fromClient : {true, false}) {
        const pollfd& ready = fds[2 + 2 * i + (fromClient ? 0 : 1)];
        if (!ready.revents) continue;
        char buffer[65536];
        ssize_t n = recv(fromClient ? p.client : p.server, buffer, sizeof buffer, 0);
        // An end, an error or a short send in either direction closes the whole pair. MSG_NOSIGNAL
        // keeps a vanished peer from raising SIGPIPE.
        if (n <= 0 || send(fromClient ? p.server : p.client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
          closed = true;
          break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (fromClient) {
          // Adds 1 only on a change of turn: greeting, command in two pieces, reply, command gives
          // 1 + 0 + 1 = 2.
          count_.roundTrips += p.serverSpokeLast;
          count_.toServer += n;
        } else {
          count_.toClient += n;
        }
        p.serverSpokeLast = !fromClient;
      }
      if (closed) {
        close(p.client);
        close(p.server);
        p.client = -1;
        // Lowered after the pair's bytes are counted, so Take finds them once it sees 0.
        --open_;
      }
    }
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
  }
  for (const Pair& p : pairs) {
    close(p.client);
    close(p.server);
  }
}
