// KernelRoutes and KernelBestRoute: a dump of the links, then the IPv4 routes or one look-up, over rtnetlink.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

// The socket headers before the layer's declarations, whose socket macros they would otherwise meet.
#include "iphlpapi/kernel_routes.h"

namespace layer {
namespace {

using Handler = std::function<void(const nlmsghdr*)>;

// A request with room for its body and one address attribute.
struct Request {
  nlmsghdr header;
  union {
    ifinfomsg link;
    rtmsg route;
  };
  char attributes[RTA_SPACE(4)];
};

// Sends the request and hands every answer to handler, up to the dump's end or the one answer of a
// plain request; false on any failure.
bool Ask(int fd, Request* request, const Handler& handler) {
  if (send(fd, request, request->header.nlmsg_len, 0) < 0) return false;
  bool dump = request->header.nlmsg_flags & NLM_F_DUMP;
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    unsigned int left = static_cast<unsigned int>(n);  // the type NLMSG_OK compares the length with
    for (auto* answer = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(answer, left);
         answer = NLMSG_NEXT(answer, left)) {
      if (answer->nlmsg_seq != request->header.nlmsg_seq) continue;
      if (answer->nlmsg_type == NLMSG_DONE) return true;
      if (answer->nlmsg_type == NLMSG_ERROR) return false;
      handler(answer);
      if (!dump) return true;
    }
  }
}

Request DumpRequest(uint16_t type, size_t bodySize, uint32_t seq) {
  Request request{};
  request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  return request;
}

int OpenRouteSocket() {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return fd;
  timeval bound{1, 0};  // the kernel answers at once; never hang the loop on a broken socket
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  return fd;
}

// IFF_LOWER_UP of <linux/if.h>, which cannot be included beside <net/if.h>: the carrier as the driver
// tells it at once, where IFF_RUNNING follows it a moment (up to a second) later.
constexpr unsigned kLowerUp = 1u << 16;

// Links that are up and have their carrier.
std::set<int> LiveLinks(int fd) {
  std::set<int> live;
  Request request = DumpRequest(RTM_GETLINK, sizeof(ifinfomsg), 1);
  request.link.ifi_family = AF_UNSPEC;
  Ask(fd, &request, [&](const nlmsghdr* answer) {
    if (answer->nlmsg_type != RTM_NEWLINK) return;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(answer));
    if ((link->ifi_flags & (IFF_UP | kLowerUp)) == (IFF_UP | kLowerUp)) live.insert(link->ifi_index);
  });
  return live;
}

bool NextHopLive(unsigned flags, int link, const std::set<int>& live) {
  return !(flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) && live.count(link);
}

// Fills row from one RTM_NEWROUTE; false for a route that is not a live unicast route of the main table
// (or, for the answer to a look-up, of any table, the machine's own addresses included).
bool ReadRoute(const nlmsghdr* answer, const std::set<int>& live, bool lookUp, w32::MIB_IPFORWARDROW* row) {
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(answer));
  bool kind = route->rtm_type == RTN_UNICAST || (lookUp && route->rtm_type == RTN_LOCAL);
  if (route->rtm_family != AF_INET || !kind || route->rtm_dst_len > 32) return false;
  uint32_t table = route->rtm_table, dest = 0, gateway = 0, priority = 0;
  int link = 0;
  unsigned flags = route->rtm_flags;
  bool multipathLive = false;
  int left = static_cast<int>(RTM_PAYLOAD(answer));
  for (const rtattr* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    const void* data = RTA_DATA(a);
    size_t size = RTA_PAYLOAD(a);
    if (a->rta_type == RTA_TABLE && size == 4) memcpy(&table, data, 4);
    if (a->rta_type == RTA_DST && size == 4) memcpy(&dest, data, 4);
    if (a->rta_type == RTA_GATEWAY && size == 4) memcpy(&gateway, data, 4);
    if (a->rta_type == RTA_OIF && size == 4) memcpy(&link, data, 4);
    if (a->rta_type == RTA_PRIORITY && size == 4) memcpy(&priority, data, 4);
    if (a->rta_type != RTA_MULTIPATH || multipathLive) continue;
    // The first live way of a multipath route stands for it.
    int hopsLeft = static_cast<int>(size);
    for (auto* hop = static_cast<const rtnexthop*>(data); RTNH_OK(hop, hopsLeft);
         hopsLeft -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
      if (!NextHopLive(hop->rtnh_flags, hop->rtnh_ifindex, live)) continue;
      multipathLive = true;
      link = hop->rtnh_ifindex;
      flags = hop->rtnh_flags;
      int hopAttrsLeft = hop->rtnh_len - static_cast<int>(sizeof(rtnexthop));
      for (const rtattr* h = RTNH_DATA(hop); RTA_OK(h, hopAttrsLeft); h = RTA_NEXT(h, hopAttrsLeft)) {
        if (h->rta_type == RTA_GATEWAY && RTA_PAYLOAD(h) == 4) memcpy(&gateway, RTA_DATA(h), 4);
      }
      break;
    }
  }
  if ((!lookUp && table != RT_TABLE_MAIN) || !NextHopLive(flags, link, live)) return false;
  *row = {};
  row->dwForwardDest = dest;
  row->dwForwardMask = route->rtm_dst_len == 0 ? 0 : htonl(~0u << (32 - route->rtm_dst_len));
  row->dwForwardNextHop = gateway;
  row->dwForwardIfIndex = static_cast<w32::IF_INDEX>(link);
  row->dwForwardType = gateway ? MIB_IPROUTE_TYPE_INDIRECT : MIB_IPROUTE_TYPE_DIRECT;
  row->dwForwardProto = MIB_IPPROTO_NETMGMT;
  row->dwForwardMetric1 = priority;
  return true;
}

}  // namespace

std::vector<w32::MIB_IPFORWARDROW> KernelRoutes() {
  std::vector<w32::MIB_IPFORWARDROW> rows;
  int fd = OpenRouteSocket();
  if (fd < 0) return rows;
  std::set<int> live = LiveLinks(fd);
  Request request = DumpRequest(RTM_GETROUTE, sizeof(rtmsg), 2);
  request.route.rtm_family = AF_INET;
  Ask(fd, &request, [&](const nlmsghdr* answer) {
    w32::MIB_IPFORWARDROW row;
    if (answer->nlmsg_type == RTM_NEWROUTE && ReadRoute(answer, live, false, &row)) rows.push_back(row);
  });
  close(fd);
  return rows;
}

bool KernelBestRoute(uint32_t destination, bool localOnly, w32::MIB_IPFORWARDROW* row) {
  int fd = OpenRouteSocket();
  if (fd < 0) return false;
  std::set<int> live = LiveLinks(fd);
  Request request = DumpRequest(RTM_GETROUTE, sizeof(rtmsg), 3);
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.route.rtm_family = AF_INET;
  request.route.rtm_dst_len = 32;
  auto* attribute =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = RTA_DST;
  attribute->rta_len = RTA_LENGTH(4);
  memcpy(RTA_DATA(attribute), &destination, 4);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_SPACE(4);
  bool found = false;
  Ask(fd, &request, [&](const nlmsghdr* answer) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(answer));
    found = answer->nlmsg_type == RTM_NEWROUTE && (!localOnly || route->rtm_type == RTN_LOCAL) &&
            ReadRoute(answer, live, true, row);
  });
  close(fd);
  return found;
}

}  // namespace layer
