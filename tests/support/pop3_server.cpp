// The scripted POP3 server's thread: one poll loop over the listener, its connections and a wake pipe.
#include "support/pop3_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace test_support {

// Plays a server's side of a line protocol from a table that maps what a client sends to a list of
// actions. One thread polls the wake pipe, the listener and the connections; each round it
// accepts, turns received lines into queued actions, and then performs the queues until they are
// empty or stand at a hold. Test threads reach it through state under the mutex: the script, the
// recorded lines, the counters and the release flag. Release() and the destructor change a flag
// first and then write to the pipe, which ends the poll.
const char kGreeting[] = "";
const char kEmptyLine[] = "%EMPTY%";
const char kTag[] = "%TAG%";

Pop3Action Write(const std::string& text) { return {Pop3Action::kWrite, text}; }
Pop3Action Hold() { return {Pop3Action::kHold, ""}; }
Pop3Action Close() { return {Pop3Action::kClose, ""}; }
Pop3Action Reset() { return {Pop3Action::kReset, ""}; }

// The size in the STAT answer counts 512 bytes a message, so a count of 3 answers "+OK 3 1536".
Pop3Script GoodScript(int count) {
  return {{kGreeting, {Write("+OK POP3 ready\r\n")}},
          {"USER", {Write("+OK\r\n")}},
          {"PASS", {Write("+OK logged in\r\n")}},
          {"STAT", {Write("+OK " + std::to_string(count) + " " + std::to_string(count * 512) + "\r\n")}},
          {"QUIT", {Write("+OK bye\r\n"), Close()}}};
}

namespace {

// ipv4: the address for kIpv4Loopback, in network order.
int BindLoopback(int* port, Loopback loopback = kIpv4Loopback, uint32_t ipv4 = htonl(INADDR_LOOPBACK)) {
  // Large enough for either family, and zeroed, so the port is 0 and the kernel picks a free one.
  sockaddr_storage address{};
  socklen_t length;
  if (loopback == kIpv6Loopback) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = ipv4;
    length = sizeof *in4;
  }
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Both families keep the port at the same place.
  *port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

std::string CommandWord(const std::string& line, size_t from = 0) {
  std::string word;
  for (size_t i = from; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\r' || c == '\n') break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

// The line's entry: by its first word, else (an IMAP command after its tag) by its second.
Pop3Script::const_iterator EntryFor(const Pop3Script& script, const std::string& line) {
  // For "a1 login bob" the first word A1 has no entry, so the second, LOGIN, is looked up. Words
  // are compared in upper case, so script keys for them must be in upper case too.
  auto entry = script.find(CommandWord(line));
  if (entry != script.end()) return entry;
  size_t space = line.find(' ');
  return space == std::string::npos ? script.end() : script.find(CommandWord(line, space + 1));
}

// kTag in a reply's text becomes the line's first word, the tag of an IMAP command.
Pop3Action Tagged(Pop3Action action, const std::string& line) {
  // The tag is taken from the line as sent, not upper-cased: for "a1 NOOP" the text "%TAG% OK"
  // becomes "a1 OK". The action is a copy, so the script keeps its placeholder.
  const std::string tag = line.substr(0, line.find_first_of(" \r\n"));
  for (size_t at; (at = action.text.find(kTag)) != std::string::npos;) action.text.replace(at, strlen(kTag), tag);
  return action;
}

}  // namespace

Pop3Server::Pop3Server(Pop3Script script, Loopback loopback) : script_(std::move(script)) {
  listener_ = BindLoopback(&port_, loopback);
  Start();
}

Pop3Server::Pop3Server(Pop3Script script, const std::string& namespaceAddress) : script_(std::move(script)) {
  // The socket is made on the calling thread and belongs to that thread's network namespace, so
  // the caller must already be in the one that has this address. inet_addr gives the network order
  // that BindLoopback expects.
  listener_ = BindLoopback(&port_, kIpv4Loopback, inet_addr(namespaceAddress.c_str()));
  Start();
}

void Pop3Server::Start() {
  ::listen(listener_, 16);
  // Non-blocking at both ends: the loop in Run that drains the pipe ends when it is empty, and
  // Wake never waits on a full one.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
  thread_ = std::thread([this] { Run(); });
}

Pop3Server::~Pop3Server() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
  // The thread uses connections_ without the lock, so they may be closed here only once it has
  // ended.
  thread_.join();
  for (Connection& c : connections_) ::close(c.fd);
  ::close(listener_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

void Pop3Server::Wake() {
  char byte = 1;
  (void)!::write(wakePipe_[1], &byte, 1);
}

std::vector<std::string> Pop3Server::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int Pop3Server::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int Pop3Server::ClosedByClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedByClient_;
}

int Pop3Server::ClosedByServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedByServer_;
}

void Pop3Server::UseScript(Pop3Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Affects later connections only, since each one got its own copy of the script when it was
  // accepted.
  script_ = std::move(script);
}

void Pop3Server::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A flag, not a count: a release that comes before the hold is kept for it, but two in a row
    // let only one hold pass.
    released_ = true;
  }
  Wake();
}

bool Pop3Server::WaitClosedByServer(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is checked before waiting, so closes that have already happened count; false
  // means the time ran out.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closedByServer_ >= n; });
}

void Pop3Server::Run() {
  for (;;) {
    // Rebuilt each round, with the wake pipe at 0, the listener at 1 and connection i at i + 2.
    std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), -1);
    char drain[64];
    while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (fds[1].revents & POLLIN) Accept();
    // Walk by index from the end: Receive and Perform may remove the connection.
    for (size_t i = connections_.size(); i-- > 0;) {
      // A connection accepted in this round has no poll entry yet. With one older connection there
      // are 3 entries, and the new one, at index 1, would need entry 3, so it is left for the next
      // round.
      if (i + 2 < fds.size() && fds[i + 2].revents) Receive(connections_[i]);
    }
    // Runs for every connection, not just those with input, because a new one has its greeting
    // queued and a released hold comes with no socket event.
    for (size_t i = connections_.size(); i-- > 0;) Perform(connections_[i]);
    // Closed connections are only marked with fd -1 until here, so the indexes hold during both
    // walks.
    std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
  }
}

void Pop3Server::Accept() {
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++accepted_;
  // The greeting's actions are queued before any input. A script without that entry gets an empty
  // list from operator[], and the server then stays silent at first.
  connections_.push_back({fd, "", script_[kGreeting], script_});
}

void Pop3Server::Receive(Connection& c) {
  char buffer[4096];
  ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && errno == EAGAIN) return;
  // Both an orderly end and an error such as a reset count as closed by the client.
  if (n <= 0) {
    ::close(c.fd);
    c.fd = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    ++closedByClient_;
    changed_.notify_all();
    return;
  }
  c.pending.append(buffer, static_cast<size_t>(n));
  // One read can carry several lines or part of one. After "USER a\r\nPA" the first line is
  // handled and "PA" waits in pending for its rest.
  for (size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
    std::string line = c.pending.substr(0, end + 1);
    c.pending.erase(0, end + 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    }
    std::string bare = line.substr(0, line.find_first_of("\r\n"));
    // The exact line goes first, case and all, so an entry "UIDL 1" takes precedence over a
    // general "UIDL".
    Pop3Script::const_iterator reply = c.script.find(bare.empty() ? kEmptyLine : bare);
    if (reply == c.script.end()) reply = EntryFor(c.script, line);
    if (reply != c.script.end()) {
      for (const Pop3Action& action : reply->second) c.actions.push_back(Tagged(action, line));
    } else if (const std::string word = CommandWord(line); word == "UIDL" || word == "TOP") {
      // Only these two commands get a refusal when the script lacks them; any other unknown line
      // is recorded and left unanswered.
      c.actions.push_back(Write("-ERR unknown command\r\n"));
    }
  }
}

void Pop3Server::Perform(Connection& c) {
  while (c.fd >= 0 && !c.actions.empty()) {
    Pop3Action action = c.actions.front();
    if (action.kind == Pop3Action::kHold) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The hold stays at the front of the queue, so what follows it waits and a later round tries
      // it again.
      if (!released_) return;
      released_ = false;
    }
    c.actions.erase(c.actions.begin());
    if (action.kind == Pop3Action::kWrite) {
      (void)!::send(c.fd, action.text.data(), action.text.size(), MSG_NOSIGNAL);
    } else if (action.kind == Pop3Action::kClose || action.kind == Pop3Action::kReset) {
      if (action.kind == Pop3Action::kReset) {
        // Lingering with a time of zero makes close send a reset instead of the normal end of the
        // stream.
        linger hard{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      ::close(c.fd);
      c.fd = -1;
      std::lock_guard<std::mutex> lock(mutex_);
      ++closedByServer_;
      changed_.notify_all();
    }
  }
}

// Bound but never listening, so connections are refused, while holding the socket keeps the port
// from being given to someone else.
RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }
RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace test_support
