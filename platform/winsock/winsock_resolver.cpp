// inet_addr, getaddrinfo, freeaddrinfo and getnameinfo: numeric text and look-ups of both families.
//
// getaddrinfo blocks until the name service answers, so the program calls it on a
// thread of its own; it touches no state of the library but the started count.
// Answers are copied into the library's own records in Winsock's field order; the
// families are the system's, which socket() and connect() take back unchanged.
// An empty name means this computer, as in Winsock. Names under the reserved
// "invalid" domain fail at once (RFC 6761 6.4), whatever the name service would do.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "testing.h"
#include "winsock/winsock_internal.h"

namespace layer {
namespace {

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

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

platform_testing::ResolverHook& Hook() {
  static platform_testing::ResolverHook hook;
  return hook;
}

// One record holds the entry and its address, so freeaddrinfo frees each with one delete.
struct Answer {
  w32::addrinfo entry;
  struct ::sockaddr_storage address;
};

w32::addrinfo* Copy(const struct ::addrinfo* found) {
  w32::addrinfo* first = nullptr;
  w32::addrinfo** link = &first;
  for (const struct ::addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    auto* answer = new Answer{};
    std::memcpy(&answer->address, a->ai_addr, a->ai_addrlen);
    answer->entry.ai_flags = a->ai_flags;
    answer->entry.ai_family = a->ai_family;
    answer->entry.ai_socktype = a->ai_socktype;
    answer->entry.ai_protocol = a->ai_protocol;
    answer->entry.ai_addrlen = a->ai_addrlen;
    answer->entry.ai_addr = reinterpret_cast<w32::sockaddr*>(&answer->address);
    *link = &answer->entry;
    link = &answer->entry.ai_next;
  }
  return first;
}

// The system's answer for one name, or the test hook's numeric addresses looked up in its stead.
int SystemLookup(const std::string& host, const char* service, const struct ::addrinfo& hints,
                 struct ::addrinfo** found) {
  platform_testing::ResolverHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  if (!hook || (hints.ai_flags & AI_NUMERICHOST)) return ::getaddrinfo(host.c_str(), service, &hints, found);
  std::vector<std::string> numeric;
  if (!hook(host, &numeric) || numeric.empty()) return EAI_NONAME;
  struct ::addrinfo numericHints = hints;
  numericHints.ai_flags |= AI_NUMERICHOST;
  struct ::addrinfo** tail = found;
  *found = nullptr;
  for (const std::string& address : numeric) {
    if (::getaddrinfo(address.c_str(), service, &numericHints, tail) != 0) continue;
    while (*tail) tail = &(*tail)->ai_next;
  }
  return *found ? 0 : EAI_NONAME;
}

}  // namespace
}  // namespace layer

namespace platform_testing {

void SetResolverHook(ResolverHook hook) {
  std::lock_guard<std::mutex> lock(layer::HookMutex());
  layer::Hook() = std::move(hook);
}

}  // namespace platform_testing

namespace w32 {

u_long inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  return ::inet_addr(text);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
  if (!result) return WSAEINVAL;
  *result = nullptr;
  if (!layer::SocketsStarted()) return WSANOTINITIALISED;
  std::string host = node && *node ? node : layer::LocalHostName();
  if (layer::InInvalidDomain(host)) return WSAHOST_NOT_FOUND;
  struct ::addrinfo system;
  std::memset(&system, 0, sizeof system);
  if (hints) {
    system.ai_flags = hints->ai_flags & AI_NUMERICHOST;
    system.ai_family = hints->ai_family;
    system.ai_socktype = hints->ai_socktype;
    system.ai_protocol = hints->ai_protocol;
  }
  struct ::addrinfo* found = nullptr;
  int error = layer::SystemLookup(host, service, system, &found);
  if (error != 0) return layer::WsaErrorFromResolver(error);
  *result = layer::Copy(found);
  ::freeaddrinfo(found);
  return *result ? 0 : WSANO_DATA;
}

void freeaddrinfo(struct addrinfo* answer) {
  while (answer) {
    struct addrinfo* next = answer->ai_next;
    delete reinterpret_cast<layer::Answer*>(answer);
    answer = next;
  }
}

int getnameinfo(const struct sockaddr* address, int length, char* host, DWORD hostCapacity, char*, DWORD, int) {
  if (!address || !host || hostCapacity == 0) return WSAEFAULT;
  char text[INET6_ADDRSTRLEN] = {0};
  const void* bytes = nullptr;
  if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(struct ::sockaddr_in)))
    bytes = &reinterpret_cast<const struct ::sockaddr_in*>(address)->sin_addr;
  else if (address->sa_family == AF_INET6 && length >= static_cast<int>(sizeof(struct ::sockaddr_in6)))
    bytes = &reinterpret_cast<const struct ::sockaddr_in6*>(address)->sin6_addr;
  if (!bytes || !inet_ntop(address->sa_family, bytes, text, sizeof text)) return WSAEAFNOSUPPORT;
  if (std::strlen(text) >= hostCapacity) return WSAEFAULT;
  std::strcpy(host, text);
  return 0;
}

}  // namespace w32
