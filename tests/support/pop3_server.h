// A scripted POP3 server for tests: 127.0.0.1 (or ::1) on a free port, its own thread, every received line recorded.
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// What the server does, in order, when a command arrives (or a connection, for kGreeting).
struct Pop3Action {
  enum Kind { kWrite, kHold, kClose, kReset };
  Kind kind;
  std::string text;  // kWrite: the bytes of one write
};
using Pop3Reply = std::vector<Pop3Action>;

Pop3Action Write(const std::string& text);
Pop3Action Hold();   // waits until Release() before the next action
Pop3Action Close();  // an orderly close
Pop3Action Reset();  // a close with SO_LINGER 0: the peer sees a reset

// Replies by the whole command line ("UIDL 3") where the script names it, else by command
// word ("USER", "PASS", "STAT", "QUIT", or kGreeting). A line whose first word has no
// entry is looked up by its second, as IMAP's commands come after a tag, which kTag in a
// reply's text stands for. A command without an entry gets no reply at all: the session
// stalls; only UIDL and TOP, which a server without unique ids does not know, get "-ERR" when
// the script does not name them. An empty line is looked up as kEmptyLine.
using Pop3Script = std::map<std::string, Pop3Reply>;
extern const char kGreeting[];
extern const char kEmptyLine[];
extern const char kTag[];

// A complete exchange for the given STAT count; the server closes after QUIT's reply.
Pop3Script GoodScript(int count);

enum Loopback { kIpv4Loopback, kIpv6Loopback };

class Pop3Server {
 public:
  explicit Pop3Server(Pop3Script script, Loopback loopback = kIpv4Loopback);
  // On an IPv4 address of a network namespace the test made (the calling thread in it).
  Pop3Server(Pop3Script script, const std::string& namespaceAddress);
  ~Pop3Server();  // stops the thread and closes every connection
  Pop3Server(const Pop3Server&) = delete;
  Pop3Server& operator=(const Pop3Server&) = delete;

  int Port() const { return port_; }
  // Every line received, CR LF included, over all connections in order.
  std::vector<std::string> Lines();
  int Connections();
  // Connections the client has closed (the server saw the end of its data).
  int ClosedByClient();
  // Connections the server itself closed or reset, by script.
  int ClosedByServer();
  // The script for connections accepted from now on.
  void UseScript(Pop3Script script);
  // Lets a kHold action go on.
  void Release();
  // Blocks (without pumping the caller's loop) until ClosedByServer() reaches n; false after timeoutMs.
  bool WaitClosedByServer(int n, int timeoutMs);

 private:
  void Start();
  struct Connection {
    int fd;
    std::string pending;     // received, not yet a whole line
    Pop3Reply actions;       // left to perform
    Pop3Script script;       // as it was when the connection came
  };
  void Run();
  void Accept();
  void Receive(Connection& c);
  void Perform(Connection& c);  // performs queued actions until done or held
  void Wake();

  Pop3Script script_;
  int listener_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  bool stopping_ = false;
  bool released_ = false;
  std::vector<Connection> connections_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int accepted_ = 0;
  int closedByClient_ = 0;
  int closedByServer_ = 0;
  std::thread thread_;
};

// A loopback port where a socket is bound but not listening: every connect to it is refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace test_support
