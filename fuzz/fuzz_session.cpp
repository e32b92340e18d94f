// The dialogue's fuzz targets' program state and session socket pair.
// The system's socket calls before the program's headers, whose Winsock names would clash with them.
#include <fcntl.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "check/check.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "testing.h"
#include "winsock/winsock_internal.h"

// Prepares the program's state once, then gives each input a new socket pair: one end becomes the
// session socket, the other plays the server. A target writes bytes to the server end, calls
// Deliver to run the router directly, and collects the answer with DrainSocket. StartFuzzProgram
// must come first, since OpenFuzzSession resets only session fields, not settings.
const char kFuzzDialogue[] = "USER fuzz\r\nPASS secret\r\nSTAT\r\nQUIT\r\n";

// "UIDL", "UIDL <n>" or "TOP <n> 0", with their line end.
static bool ListingCommand(const std::string& line) {
  auto number = [&](size_t at, size_t* end) {
    *end = at;
    while (*end < line.size() && isdigit(static_cast<unsigned char>(line[*end]))) ++*end;
    return *end > at;
  };
  size_t end;
  if (line == "UIDL\r\n") return true;
  if (line.rfind("UIDL ", 0) == 0) return number(5, &end) && line.compare(end, std::string::npos, "\r\n") == 0;
  if (line.rfind("TOP ", 0) == 0) return number(4, &end) && line.compare(end, std::string::npos, " 0\r\n") == 0;
  return false;
}

bool DialogueInOrder(const std::string& sent, const std::string& dialogue) {
  const std::string quit = "QUIT\r\n";
  const std::string stat = "STAT\r\n";
  size_t statEnd = dialogue.find(stat) + stat.size();
  size_t at = 0;
  // The dialogue's commands up to STAT, as far as they went.
  while (at < sent.size() && at < statEnd) {
    size_t end = sent.find('\n', at);
    if (end == std::string::npos) return dialogue.compare(at, sent.size() - at, sent, at) == 0;
    std::string line = sent.substr(at, end + 1 - at);
    if (line == quit) return end + 1 == sent.size();
    if (dialogue.compare(at, line.size(), line) != 0) return false;
    at = end + 1;
  }
  // Then the listings, and QUIT last.
  while (at < sent.size()) {
    size_t end = sent.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = sent.substr(at, end + 1 - at);
    if (line == quit) return end + 1 == sent.size();
    if (!ListingCommand(line)) return false;
    at = end + 1;
  }
  return true;
}

void StartFuzzProgram(int* argc, char*** argv) {
  platform_testing::Init(*argc, *argv);
  UsePrivateStore();  // the message ids' file
  App = AppState{};
  SetDefaults(nullptr);
  snprintf(App.Accounts[0].User, sizeof App.Accounts[0].User, "fuzz");
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "secret");
  // Every log line is formatted and written, long received texts included.
  App.settings.Logging = 1;
  snprintf(App.LogFilePath, sizeof App.LogFilePath, "/dev/null");
  InitSockets();
}

FuzzSession OpenFuzzSession() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) abort();
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  FuzzSession session = {layer::AddSocket(pair[0]), pair[0], pair[1]};
  App.Sessions[0].Socket = session.socket;
  App.Sessions[0].Step = 0;
  App.Sessions[0].ReplyLength = 0;
  App.Sessions[0].LastCount = 0;
  return session;
}

void Deliver(SOCKET socket, int event) { OnSocket(socket, WSAMAKESELECTREPLY(event, 0)); }

std::string DrainSocket(int fd) {
  std::string got;
  char buffer[4096];
  // The server end stays blocking, so without MSG_DONTWAIT this loop would hang once the waiting
  // bytes are taken.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

std::vector<std::string> SplitReads(const std::string& input) {
  const std::string separator = "\xff\xff";
  std::vector<std::string> reads;
  // With <=, empty input gives one empty read and a trailing separator a last empty one; after the
  // final piece, start is size + 2, which ends the loop.
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find(separator, start);
    if (end == std::string::npos) end = input.size();
    reads.push_back(input.substr(start, end - start));
    start = end + separator.size();
  }
  return reads;
}
