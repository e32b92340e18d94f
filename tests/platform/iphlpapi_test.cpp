// The IP helper layer in network namespaces the test makes: NotifyAddrChange wakes on what rtnetlink or
// a NetworkManager on a private system bus tells, and GetIpForwardTable says whether a way out exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/fake_network_manager.h"
#include "support/net_namespaces.h"
#include "support/system_bus.h"
#include "testing.h"
#include "win32.h"

using namespace test_support;

namespace {

bool HasDefaultRoute() {
  ULONG size = 0;
  if (GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<char> buffer(size);
  auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
  if (GetIpForwardTable(table, &size, TRUE) != ERROR_SUCCESS) return false;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwForwardDest == 0 && table->table[i].dwForwardMask == 0) return true;
  }
  return false;
}

bool HasRouteTo(const char* address) {
  MIB_IPFORWARDROW row;
  return GetBestRoute(inet_addr(address), 0, &row) == ERROR_SUCCESS;
}

// What a packet finds now: a default route, a way to an address only it reaches, loopback (always there).
bool WaysOutAre(bool expected) {
  return HasDefaultRoute() == expected && HasRouteTo("198.19.0.1") == expected && HasRouteTo("127.0.0.1");
}

void CALLBACK CountWake(PVOID context, BOOLEAN) { ++*static_cast<int*>(context); }

// One armed NotifyAddrChange whose event's wait counts the wake-ups, as the program holds it.
struct ArmedWait {
  ArmedWait() {
    overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    registered =
        RegisterWaitForSingleObject(&wait, overlapped.hEvent, CountWake, &wakes, INFINITE, WT_EXECUTEDEFAULT) != FALSE;
  }
  ~ArmedWait() {
    CancelIPChangeNotify(&overlapped);
    UnregisterWait(wait);
    CloseHandle(overlapped.hEvent);
  }
  DWORD Arm() { return NotifyAddrChange(&handle, &overlapped); }
  OVERLAPPED overlapped{};
  HANDLE handle = nullptr;
  HANDLE wait = nullptr;
  bool registered = false;
  int wakes = 0;
};

class NetworkChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pair_.Ready()) GTEST_SKIP() << pair_.Why();
    const char* bus = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (bus) savedBus_ = bus;
    hadBus_ = bus != nullptr;
    // The machine's own NetworkManager must not stand in for the namespace's links.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tindrell-tests-no-system-bus", 1);
    inside_ = std::make_unique<InNamespace>(pair_.Host());
    ASSERT_TRUE(inside_->Entered());
    platform_testing::ForgetNetworkWatch();
  }
  void TearDown() override {
    platform_testing::ForgetNetworkWatch();
    inside_.reset();
    if (hadBus_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus_.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  VethPair pair_;
  std::unique_ptr<InNamespace> inside_;
  std::string savedBus_;
  bool hadBus_ = false;
};

TEST_F(NetworkChangeTest, TheNamespaceStartsWithItsWaysOut) {
  EXPECT_TRUE(WaysOutAre(true));
  EXPECT_TRUE(HasRouteTo(VethPair::kServerAddress));
}

TEST_F(NetworkChangeTest, OneWakeUpPerArming) {
  ArmedWait armed;
  ASSERT_TRUE(armed.registered);
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(pair_.HostIp({"addr", "add", "198.18.1.1/24", "dev", "wan0"}));
  ASSERT_TRUE(WaitFor([&] { return armed.wakes == 1; }));
  // Armed again, the next change wakes it again; the wait between stays quiet of itself.
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(pair_.HostIp({"addr", "del", "198.18.1.1/24", "dev", "wan0"}));
  EXPECT_TRUE(WaitFor([&] { return armed.wakes == 2; }));
}

TEST_F(NetworkChangeTest, ACancelledWaitIsNotWoken) {
  ArmedWait armed, witness;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(witness.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CancelIPChangeNotify(&armed.overlapped));
  EXPECT_FALSE(CancelIPChangeNotify(&armed.overlapped));
  ASSERT_TRUE(pair_.HostIp({"link", "set", "wan0", "down"}));
  ASSERT_TRUE(WaitFor([&] { return witness.wakes == 1; }));
  platform_testing::Pump(50);  // the witness's wake-up and any other were queued together
  EXPECT_EQ(armed.wakes, 0);
}

struct Change {
  const char* name;
  bool (*prepare)(VethPair&);  // before arming
  bool (*change)(VethPair&);
  bool defaultRouteAfter;
};

bool Nothing(VethPair&) { return true; }
bool TakeWanDown(VethPair& p) { return p.HostIp({"link", "set", "wan0", "down"}); }

const Change kChanges[] = {
    {"LinkDown", Nothing, TakeWanDown, false},
    {"CarrierLost", Nothing,
     [](VethPair& p) {
       return p.ServerIp({"link", "set", "peer0", "down"});
     },
     false},
    {"DefaultRouteRemoved", Nothing,
     [](VethPair& p) {
       return p.HostIp({"route", "del", "default"});
     },
     false},
    {"AddressAdded", Nothing,
     [](VethPair& p) {
       return p.HostIp({"addr", "add", "198.18.1.1/24", "dev", "wan0"});
     },
     true},
    {"AddressRemoved", Nothing,
     [](VethPair& p) {
       return p.HostIp({"addr", "del", std::string(VethPair::kHostAddress) + "/24", "dev", "wan0"});
     },
     false},
    {"LinkUpWithDefaultRoute", TakeWanDown,
     [](VethPair& p) {
       return p.HostIp({"link", "set", "wan0", "up"}) &&
              p.HostIp({"route", "add", "default", "via", VethPair::kServerAddress});
     },
     true},
    {"DefaultRouteMoved", Nothing,
     [](VethPair& p) {
       return p.HostIp({"route", "replace", "default", "via", "198.18.0.3"});
     },
     true},
};

class RtnetlinkChangeTest : public NetworkChangeTest, public ::testing::WithParamInterface<Change> {};

TEST_P(RtnetlinkChangeTest, WakesAndTellsTheRoute) {
  const Change& change = GetParam();
  ASSERT_TRUE(change.prepare(pair_));
  ArmedWait armed;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(change.change(pair_));
  // A link's carrier is announced a moment after the link itself: the table is read until it settles.
  EXPECT_TRUE(WaitFor([&] { return armed.wakes == 1 && WaysOutAre(change.defaultRouteAfter); }));
}

INSTANTIATE_TEST_SUITE_P(Changes, RtnetlinkChangeTest, ::testing::ValuesIn(kChanges), CaseName());

struct NmCase {
  const char* name;
  unsigned state;
  bool asPropertiesChanged;
  bool defaultRouteAfter;
};

const NmCase kNmCases[] = {
    {"Asleep", kNmAsleep, false, false},
    {"Disconnected", kNmDisconnected, false, false},
    {"DisconnectedByProperty", kNmDisconnected, true, false},
    {"Connected", kNmConnectedGlobal, false, true},
    {"ConnectedByProperty", kNmConnectedGlobal, true, true},
};

class NetworkManagerChangeTest : public NetworkChangeTest, public ::testing::WithParamInterface<NmCase> {};

TEST_P(NetworkManagerChangeTest, WakesAndTellsTheRoute) {
  const NmCase& c = GetParam();
  PrivateSystemBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not come up";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
  // Starting from the other side of the case, so that the signal is what moves it.
  unsigned from = c.defaultRouteAfter ? kNmAsleep : kNmConnectedGlobal;
  FakeNetworkManager manager(bus.Address(), from);
  ASSERT_TRUE(manager.Ready());
  ArmedWait armed;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  // The first wake-up tells that it runs (its name's owner, then its state, as replies).
  ASSERT_TRUE(WaitFor([&] { return armed.wakes >= 1 && HasDefaultRoute() != c.defaultRouteAfter; }));
  int before = armed.wakes;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(manager.SetState(c.state, c.asPropertiesChanged));
  EXPECT_TRUE(WaitFor([&] { return armed.wakes == before + 1; }));
  EXPECT_TRUE(WaysOutAre(c.defaultRouteAfter));
}

INSTANTIATE_TEST_SUITE_P(States, NetworkManagerChangeTest, ::testing::ValuesIn(kNmCases), CaseName());

TEST_F(NetworkChangeTest, WhileNetworkManagerRunsTheKernelsLinksAreNotWatched) {
  PrivateSystemBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not come up";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
  FakeNetworkManager manager(bus.Address(), kNmConnectedGlobal);
  ASSERT_TRUE(manager.Ready());
  ArmedWait armed;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(WaitFor([&] { return armed.wakes >= 1; }));
  platform_testing::Pump(100);  // its state's reply, if it comes second
  int before = armed.wakes;
  ASSERT_EQ(armed.Arm(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(pair_.HostIp({"addr", "add", "198.18.1.1/24", "dev", "wan0"}));
  ASSERT_TRUE(manager.SetState(kNmDisconnected));
  ASSERT_TRUE(WaitFor([&] { return armed.wakes > before; }));
  EXPECT_FALSE(HasDefaultRoute()) << "woken by NetworkManager's signal, which came after the kernel's news";
}

}  // namespace
