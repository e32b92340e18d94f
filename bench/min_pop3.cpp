// The minimal blocking POP3 client the check is measured against: greeting, USER, PASS, STAT, QUIT, one read each.
// Usage: min_pop3 <IPv4 address> <port> <user> <password>; prints the count.
// Built with BENCH_TLS (min_pop3s) it speaks TLS from the first byte, verifying the server against one CA file
// and the address: min_pop3s <IPv4 address> <port> <user> <password> <CA file>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef BENCH_TLS
#include <openssl/ssl.h>
static SSL* ssl;
static ssize_t Receive(int, char* buffer, size_t size) { return SSL_read(ssl, buffer, static_cast<int>(size)); }
static ssize_t Send(int, const char* line, size_t size) { return SSL_write(ssl, line, static_cast<int>(size)); }
// TLS 1.2 at least, the server's chain against the CA file alone and the address in its names.
static bool Secure(int fd, const char* address, const char* caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1)
    return false;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ssl = SSL_new(ctx);
  return ssl != nullptr && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address) == 1 &&
         SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1;
}
// Our close notify, as a well-behaved client sends it; the server's is not waited for.
static void Close(int fd) {
  SSL_shutdown(ssl);
  close(fd);
}
const int kArguments = 6;
#else
static ssize_t Receive(int fd, char* buffer, size_t size) { return recv(fd, buffer, size, 0); }
static ssize_t Send(int fd, const char* line, size_t size) { return send(fd, line, size, 0); }
static bool Secure(int, const char*, const char*) { return true; }
static void Close(int fd) { close(fd); }
const int kArguments = 5;
#endif

static bool Reply(int fd, char* buffer, size_t size) {
  ssize_t n = Receive(fd, buffer, size - 1);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return strncmp(buffer, "+OK", 3) == 0;
}

static bool Command(int fd, const char* line, char* buffer, size_t size) {
  return Send(fd, line, strlen(line)) == static_cast<ssize_t>(strlen(line)) && Reply(fd, buffer, size);
}

int main(int argc, char** argv) {
  if (argc != kArguments) return 2;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
  inet_pton(AF_INET, argv[1], &address.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  char buffer[4096], line[600];
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !Secure(fd, argv[1], argv[5]) ||
      !Reply(fd, buffer, sizeof buffer))
    return 1;
  snprintf(line, sizeof line, "USER %s\r\n", argv[3]);
  if (!Command(fd, line, buffer, sizeof buffer)) return 1;
  snprintf(line, sizeof line, "PASS %s\r\n", argv[4]);
  if (!Command(fd, line, buffer, sizeof buffer) || !Command(fd, "STAT\r\n", buffer, sizeof buffer)) return 1;
  int count = atoi(buffer + 3);
  if (!Command(fd, "QUIT\r\n", buffer, sizeof buffer)) return 1;
  Close(fd);
  printf("%d\n", count);
  return 0;
}
