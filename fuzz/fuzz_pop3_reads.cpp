// The POP3 dialogue fed any sequence of reads: the real router, OnFDRead, recv and SendCommand
// run over one end of a socket pair that the layer holds as the session socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/app_state.h"
#include "check/check.h"
#include "fuzz_support.h"
#include "testing.h"
#include "winsock/winsock_internal.h"

namespace {

// Reads are separated by these two bytes; any other bytes, NUL included, are read as sent.
const std::string kReadSeparator = "\xff\xff";
const std::string kDialogue = "USER fuzz\r\nPASS secret\r\nSTAT\r\nQUIT\r\n";

std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

void Deliver(SOCKET session, int event) { OnSocket(session, WSAMAKESELECTREPLY(event, 0)); }

// The four commands in order, or the first few of them and then QUIT, as the program leaves after a refusal.
bool InOrder(const std::string& sent) {
  if (kDialogue.compare(0, sent.size(), sent) == 0) return true;
  const std::string quit = "QUIT\r\n";
  if (sent.size() < quit.size() || sent.compare(sent.size() - quit.size(), quit.size(), quit) != 0) return false;
  size_t before = sent.size() - quit.size();
  return kDialogue.compare(0, before, sent, 0, before) == 0 && (before == 0 || sent[before - 1] == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  platform_testing::Init(*argc, *argv);
  App = AppState{};
  SetDefaultSettings(&App.settings);
  snprintf(App.settings.User, sizeof App.settings.User, "fuzz");
  snprintf(App.settings.Password, sizeof App.settings.Password, "secret");
  // Every log line is formatted and written, long received texts included.
  App.settings.Logging = 1;
  snprintf(App.LogFilePath, sizeof App.LogFilePath, "/dev/null");
  App.SessionSocket = INVALID_SOCKET;
  InitSockets();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) abort();
  SOCKET session = layer::AddSocket(pair[0]);
  App.SessionSocket = session;
  App.SessionStep = 0;
  App.ReplyLength = 0;
  App.LastCount = 0;

  std::string input(reinterpret_cast<const char*>(data), size);
  std::string sent;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find(kReadSeparator, start);
    if (end == std::string::npos) end = input.size();
    std::string read = input.substr(start, end - start);
    start = end + kReadSeparator.size();
    if (read.empty()) continue;
    (void)!::send(pair[1], read.data(), read.size(), MSG_NOSIGNAL);
    Deliver(session, FD_READ);
    sent += Drain(pair[1]);
    FUZZ_CHECK(InOrder(sent));
    FUZZ_CHECK(App.SessionStep >= 0 && App.SessionStep <= 4);
    FUZZ_CHECK(App.SessionSocket == session || (App.SessionSocket == INVALID_SOCKET && App.SessionStep == 0));
  }
  Deliver(session, FD_CLOSE);
  FUZZ_CHECK(App.SessionSocket == INVALID_SOCKET && App.SessionStep == 0);
  ::close(pair[1]);
  return 0;
}
