// The dialogue's fuzz targets' program state and session socket pair.
// The system's socket calls before the program's headers, whose Winsock names would clash with them.
#include <fcntl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "check/check.h"
#include "fuzz_session.h"
#include "testing.h"
#include "winsock/winsock_internal.h"

const char kFuzzDialogue[] = "USER fuzz\r\nPASS secret\r\nSTAT\r\nQUIT\r\n";

bool DialogueInOrder(const std::string& sent, const std::string& dialogue) {
  if (dialogue.compare(0, sent.size(), sent) == 0) return true;
  const std::string quit = "QUIT\r\n";
  if (sent.size() < quit.size() || sent.compare(sent.size() - quit.size(), quit.size(), quit) != 0) return false;
  size_t before = sent.size() - quit.size();
  return dialogue.compare(0, before, sent, 0, before) == 0 && (before == 0 || sent[before - 1] == '\n');
}

void StartFuzzProgram(int* argc, char*** argv) {
  platform_testing::Init(*argc, *argv);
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
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

std::vector<std::string> SplitReads(const std::string& input) {
  const std::string separator = "\xff\xff";
  std::vector<std::string> reads;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find(separator, start);
    if (end == std::string::npos) end = input.size();
    reads.push_back(input.substr(start, end - start));
    start = end + separator.size();
  }
  return reads;
}
