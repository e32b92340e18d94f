// The SSPI client as a program of its own for the Windows build, so that the contract table runs
// against the real package (under Wine):
//   sspi_runner [--trust <CA file>] <case>...
// runs each case (sspi_case_line.h) against 127.0.0.1 in turn and prints one result line for it.
// --trust puts a PEM certificate in the local machine's Root store for the run and takes it out after.
#include <cstdio>
#include <cstring>
#include <string>

#include "../windows_root_store.h"
#include "sspi_case_line.h"
#include "sspi_client.h"
#include "win32.h"

namespace {

struct WinsockTransport : SspiTransport {
  SOCKET s = INVALID_SOCKET;
  int port = 0;
  bool Connect() {
    s = socket(AF_INET, SOCK_STREAM, 0);
    DWORD bound = 2000;  // no case waits for ever: Wine waits for a plain server's "record" to end
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&bound, sizeof bound);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    return connect(s, (struct sockaddr*)&address, sizeof address) == 0;
  }
  bool Reconnect() override {
    closesocket(s);
    return Connect();
  }
  int Receive(char* buffer, int capacity) override {
    int n = recv(s, buffer, capacity, 0);
    return n == SOCKET_ERROR ? -1 : n;
  }
  bool Send(const char* bytes, int length) override { return send(s, bytes, length, 0) == length; }
};

SspiClientResult Run(const SspiCaseRun& run) {
  WinsockTransport transport;
  transport.port = run.port;
  SspiClientResult result;
  if (!transport.Connect()) {
    result.transportFailed = true;
  } else {
    result = RunSspiClient(transport, run.options);
  }
  closesocket(transport.s);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int first = 1;
  // Added before any chain is built: the chain engine reads the Root store once.
  RootStoreTrust* trust = NULL;
  if (argc > 2 && strcmp(argv[1], "--trust") == 0) {
    trust = new RootStoreTrust(argv[2]);
    if (!trust->Ok()) {
      fprintf(stderr, "cannot put %s in the Root store\n", argv[2]);
      delete trust;
      return 1;
    }
    first = 3;
  }
  int status = 0;
  for (int i = first; i < argc; i++) {
    SspiCaseRun run;
    if (!ParseCaseArgument(argv[i], run)) {
      fprintf(stderr, "not a case: %s\n", argv[i]);
      status = 2;
      continue;
    }
    printf("%s\n", ResultLine(run.name, Run(run)).c_str());
    fflush(stdout);
  }
  delete trust;
  WSACleanup();
  return status;
}
