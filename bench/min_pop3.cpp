// The minimal blocking POP3 client the check is measured against: greeting, USER, PASS, STAT, QUIT, one read each.
// Usage: min_pop3 <IPv4 address> <port> <user> <password>; prints the count.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool Reply(int fd, char* buffer, size_t size) {
  ssize_t n = recv(fd, buffer, size - 1, 0);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return strncmp(buffer, "+OK", 3) == 0;
}

static bool Command(int fd, const char* line, char* buffer, size_t size) {
  return send(fd, line, strlen(line), 0) == static_cast<ssize_t>(strlen(line)) && Reply(fd, buffer, size);
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
  inet_pton(AF_INET, argv[1], &address.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  char buffer[4096], line[600];
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !Reply(fd, buffer, sizeof buffer))
    return 1;
  snprintf(line, sizeof line, "USER %s\r\n", argv[3]);
  if (!Command(fd, line, buffer, sizeof buffer)) return 1;
  snprintf(line, sizeof line, "PASS %s\r\n", argv[4]);
  if (!Command(fd, line, buffer, sizeof buffer) || !Command(fd, "STAT\r\n", buffer, sizeof buffer)) return 1;
  int count = atoi(buffer + 3);
  if (!Command(fd, "QUIT\r\n", buffer, sizeof buffer)) return 1;
  close(fd);
  printf("%d\n", count);
  return 0;
}
