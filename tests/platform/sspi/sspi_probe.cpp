// The SSPI client as a program of its own for the Windows build, so that the contract can be run
// against the real package (under Wine): sspi_probe <port> <server name> [manual] [chunk bytes]
// connects to 127.0.0.1, sends QUIT once the channel stands, and prints what the client saw.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sspi_client.h"
#include "win32.h"

namespace {

struct WinsockTransport : SspiTransport {
  SOCKET s = INVALID_SOCKET;
  int Receive(char* buffer, int capacity) override {
    int n = recv(s, buffer, capacity, 0);
    return n == SOCKET_ERROR ? -1 : n;
  }
  bool Send(const char* bytes, int length) override { return send(s, bytes, length, 0) == length; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sspi_probe <port> <server name> [manual] [chunk bytes]\n");
    return 2;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 1;
  WinsockTransport transport;
  transport.s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)atoi(argv[1]));
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (connect(transport.s, (struct sockaddr*)&address, sizeof address) != 0) return 1;

  SspiClientOptions options;
  options.serverName = argv[2];
  options.manualValidation = argc > 3 && strcmp(argv[3], "manual") == 0;
  options.chunk = argc > 4 ? atoi(argv[4]) : 0;
  options.send = "QUIT\r\n";
  SspiClientResult r = RunSspiClient(transport, options);
  printf("handshake=0x%08lX\nlastRecord=0x%08lX\npolicyError=0x%08lX\n", (unsigned long)r.handshake,
         (unsigned long)r.lastRecord, r.policyError);
  printf("transportFailed=%d\npeerClosed=%d\ncontextExpired=%d\ncloseNotifySent=%d\n", r.transportFailed,
         r.peerClosed, r.contextExpired, r.closeNotifySent);
  printf("incompleteHandshake=%d\nincompleteRecords=%d\nextraAfterHandshake=%d\nextraRecords=%d\n",
         r.incompleteHandshake, r.incompleteRecords, r.extraAfterHandshake, r.extraRecords);
  printf("renegotiations=%d\nprotocol=%s\nsuite=%s\nfingerprint=%s\n", r.renegotiations, r.protocol.c_str(),
         r.suite.c_str(), r.fingerprint.c_str());
  printf("text=");
  for (char c : r.text) printf(c == '\r' ? "\\r" : c == '\n' ? "\\n" : "%c", c);
  printf("\n");
  closesocket(transport.s);
  WSACleanup();
  return 0;
}
