// NetlinkWatch: a netlink socket in the route groups, read when the loop sees it readable.
#include "iphlpapi/netlink_watch.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace layer {

NetlinkWatch::NetlinkWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &NetlinkWatch::OnReadable);
}

NetlinkWatch::~NetlinkWatch() {
  delete notifier_;
  if (fd_ >= 0) close(fd_);
}

void NetlinkWatch::OnReadable() {
  // What changed does not matter: the reader asks again. An overrun (ENOBUFS) is a change too.
  char buffer[8192];
  bool any = false;
  for (;;) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0 || (n < 0 && errno == ENOBUFS)) {
      any = true;
      continue;
    }
    break;
  }
  if (any) changed_();
}

}  // namespace layer
