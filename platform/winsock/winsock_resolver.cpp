// inet_addr and gethostbyname: dotted IPv4 text, and blocking IPv4 look-ups through getaddrinfo.
//
// gethostbyname answers in one per-thread hostent, overwritten by the next call,
// as Winsock's is. An empty name means this computer, as in Winsock. Names under
// the reserved "invalid" domain fail at once (RFC 6761 6.4), whatever the name
// service would do with them.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "winsock/winsock_internal.h"

namespace layer {
namespace {

constexpr int kMaxAddresses = 35;

struct HostAnswer {
  std::string name;
  w32::in_addr addresses[kMaxAddresses];
  char* addressList[kMaxAddresses + 1];
  char* aliases[1];
  w32::hostent entry;
};

bool InInvalidDomain(const std::string& name) {
  std::string host = name;
  if (!host.empty() && host.back() == '.') host.pop_back();
  const char kSuffix[] = ".invalid";
  size_t suffix = sizeof kSuffix - 1;
  if (strcasecmp(host.c_str(), "invalid") == 0) return true;
  return host.size() > suffix && strcasecmp(host.c_str() + host.size() - suffix, kSuffix) == 0;
}

std::string LocalHostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace
}  // namespace layer

namespace w32 {

u_long inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  return ::inet_addr(text);
}

struct hostent* gethostbyname(const char* name) {
  if (!layer::SocketsStarted()) return nullptr;
  std::string host = name && *name ? name : layer::LocalHostName();
  if (layer::InInvalidDomain(host)) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo* found = nullptr;
  int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0) {
    WSASetLastError(layer::WsaErrorFromResolver(error));
    return nullptr;
  }
  static thread_local layer::HostAnswer answer;
  answer.name = found->ai_canonname ? found->ai_canonname : host;
  int count = 0;
  for (struct addrinfo* a = found; a && count < layer::kMaxAddresses; a = a->ai_next) {
    const auto* address = reinterpret_cast<const struct ::sockaddr_in*>(a->ai_addr);
    answer.addresses[count].s_addr = address->sin_addr.s_addr;
    answer.addressList[count] = reinterpret_cast<char*>(&answer.addresses[count]);
    ++count;
  }
  ::freeaddrinfo(found);
  answer.addressList[count] = nullptr;
  answer.aliases[0] = nullptr;
  answer.entry.h_name = answer.name.data();
  answer.entry.h_aliases = answer.aliases;
  answer.entry.h_addrtype = AF_INET;
  answer.entry.h_length = 4;
  answer.entry.h_addr_list = answer.addressList;
  return &answer.entry;
}

}  // namespace w32
