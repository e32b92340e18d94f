// ChangeWatch: picks its source as NetworkManager comes and goes, and wakes every pending wait once.
#include "iphlpapi/change_watch.h"

#include <QDBusConnection>
#include <algorithm>
#include <cstdlib>

#include "iphlpapi/netlink_watch.h"
#include "iphlpapi/network_manager_watch.h"

namespace layer {
namespace {

const char kConnectionName[] = "tindrell-network";
ChangeWatch* watch = nullptr;

// A connection of its own, so that the address is read when the watch is made.
QDBusConnection SystemBus() {
  const char* address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return QDBusConnection::connectToBus(address && *address ? address : "unix:path=/run/dbus/system_bus_socket",
                                       kConnectionName);
}

}  // namespace

ChangeWatch& ChangeWatch::Get() {
  if (!watch) watch = new ChangeWatch;
  return *watch;
}

ChangeWatch* ChangeWatch::Existing() { return watch; }

ChangeWatch::ChangeWatch() {
  netlink_ = std::make_unique<NetlinkWatch>([this] { Changed(); });
  QDBusConnection bus = SystemBus();
  if (bus.isConnected()) networkManager_ = std::make_unique<NetworkManagerWatch>(bus, [this] { Changed(); });
}

ChangeWatch::~ChangeWatch() {
  networkManager_.reset();
  QDBusConnection::disconnectFromBus(kConnectionName);
}

void ChangeWatch::Add(w32::LPOVERLAPPED overlapped) {
  if (std::find(pending_.begin(), pending_.end(), overlapped) == pending_.end()) pending_.push_back(overlapped);
}

bool ChangeWatch::Remove(w32::LPOVERLAPPED overlapped) {
  auto found = std::find(pending_.begin(), pending_.end(), overlapped);
  if (found == pending_.end()) return false;
  pending_.erase(found);
  return true;
}

bool ChangeWatch::Connected() const {
  if (!networkManager_ || !networkManager_->Running()) return true;
  unsigned state = networkManager_->State();
  return state == kNmStateUnknown || state >= kNmStateConnectedSite;
}

void ChangeWatch::Changed() {
  // NetworkManager is first known to run in one of its own callbacks, never in rtnetlink's: the
  // netlink watch is never dropped from inside itself.
  bool managed = networkManager_ && networkManager_->Running();
  if (managed) {
    netlink_.reset();
  } else if (!netlink_) {
    netlink_ = std::make_unique<NetlinkWatch>([this] { Changed(); });
  }
  std::vector<w32::LPOVERLAPPED> woken;
  woken.swap(pending_);
  for (w32::LPOVERLAPPED overlapped : woken) {
    overlapped->Internal = 0;
    w32::SetEvent(overlapped->hEvent);
  }
}

void ForgetChangeWatch() {
  delete watch;
  watch = nullptr;
}

}  // namespace layer
