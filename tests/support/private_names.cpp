// Private /etc/hosts and /etc/resolv.conf for one program, and the name server that never speaks.
#include "support/private_names.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

PrivateNames::PrivateNames(const std::string& hosts) {
  if (geteuid() != 0) {
    why_ = "a private mount namespace needs root";
    return;
  }
  // A loopback address of its own, so tests running side by side never share the server.
  std::random_device random;
  std::string address = "127.91." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
  silentServer_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(53);
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  if (::bind(silentServer_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    why_ = "cannot bind " + address + ":53";
    return;
  }
  WriteFileBytes(dir_.Path() + "/hosts", hosts);
  WriteFileBytes(dir_.Path() + "/resolv.conf", "nameserver " + address + "\noptions timeout:30 attempts:5\n");
}

PrivateNames::~PrivateNames() {
  if (silentServer_ >= 0) ::close(silentServer_);
}

std::vector<std::string> PrivateNames::Wrapper() const {
  return {"unshare", "-m", "sh", "-c",
          "mount --bind '" + dir_.Path() + "/hosts' /etc/hosts && mount --bind '" + dir_.Path() +
              "/resolv.conf' /etc/resolv.conf && exec \"$0\""};
}
