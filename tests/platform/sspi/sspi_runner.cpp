// The SSPI client as a program of its own for the Windows build, so that the contract table runs
// against the real package (under Wine):
//   sspi_runner [--trust <CA file>] <case>...
// runs each case (sspi_case_line.h) against 127.0.0.1 in turn and prints one result line for it.
// --trust puts a PEM certificate in the local machine's Root store for the run and takes it out after.
#include <cstdio>
#include <cstring>
#include <string>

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

// A PEM certificate added to a store; the store's copy, or NULL.
PCCERT_CONTEXT AddPem(HCERTSTORE store, const char* file) {
  FILE* in = fopen(file, "rb");
  if (in == NULL) return NULL;
  std::string pem;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) pem.append(chunk, n);
  fclose(in);
  BYTE der[8192];
  DWORD derSize = sizeof der;
  PCCERT_CONTEXT added = NULL;
  if (CryptStringToBinaryA(pem.c_str(), (DWORD)pem.size(), CRYPT_STRING_BASE64HEADER, der, &derSize, NULL, NULL)) {
    CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, derSize, CERT_STORE_ADD_REPLACE_EXISTING, &added);
  }
  // Under Wine a change of a system store reaches its registry, where the chain engine looks, on commit.
  if (added != NULL) CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, NULL);
  return added;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int first = 1;
  // Added before any chain is built: the chain engine reads the Root store once.
  HCERTSTORE root = NULL;
  PCCERT_CONTEXT trusted = NULL;
  if (argc > 2 && strcmp(argv[1], "--trust") == 0) {
    root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    trusted = root != NULL ? AddPem(root, argv[2]) : NULL;
    if (trusted == NULL) {
      fprintf(stderr, "cannot put %s in the Root store\n", argv[2]);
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
  if (trusted != NULL) {
    CertDeleteCertificateFromStore(trusted);
    CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, NULL);
    CertCloseStore(root, 0);
  }
  WSACleanup();
  return status;
}
