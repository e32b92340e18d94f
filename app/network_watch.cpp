// NotifyAddrChange's wait, re-armed at each change, and what a change means for the check.
//
// The wait's event is signalled once per arming; its callback (a pool thread on Windows) only posts
// WM_NETWORKCHANGE, and the handler arms the next wait before it reads the routes, so no change falls
// between the two. A burst of changes of the way out restarts the quiet timer: one check when it has settled.
#include "app/network_watch.h"

#include <cstdlib>

#include "app/app_state.h"
#include "check/check.h"
#include "check/check_retry.h"
#include "config/activity_log.h"

static void CALLBACK OnNetworkSignalled(PVOID context, BOOLEAN) {
  PostMessageA(static_cast<HWND>(context), WM_NETWORKCHANGE, 0, 0);
}

static void ArmNetworkChange() {
  HANDLE handle = nullptr;
  DWORD result = NotifyAddrChange(&handle, &App.NetworkChange);
  if (result != ERROR_IO_PENDING) LogPrintf("NotifyAddrChange failed: %lu\n", static_cast<unsigned long>(result));
}

// The default route with the lowest metric, if any.
static bool ReadDefaultRoute(MIB_IPFORWARDROW* route) {
  ULONG size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  MIB_IPFORWARDTABLE* table = nullptr;
  // The table may grow between the two calls.
  for (int tries = 0; tries < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    free(table);
    table = nullptr;
    result = GetIpForwardTable(nullptr, &size, FALSE);
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    table = static_cast<MIB_IPFORWARDTABLE*>(malloc(size));
    if (!table) return false;
    result = GetIpForwardTable(table, &size, FALSE);
  }
  bool found = false;
  for (DWORD i = 0; table && result == ERROR_SUCCESS && i < table->dwNumEntries; ++i) {
    const MIB_IPFORWARDROW& row = table->table[i];
    if (row.dwForwardDest != 0 || row.dwForwardMask != 0) continue;
    if (!found || row.dwForwardMetric1 < route->dwForwardMetric1) *route = row;
    found = true;
  }
  free(table);
  return found;
}

bool NetworkUsableFor(const ADDRINFOA* address) {
  if (address && address->ai_family == AF_INET) {
    MIB_IPFORWARDROW route;
    DWORD to = reinterpret_cast<const sockaddr_in*>(address->ai_addr)->sin_addr.s_addr;
    // Loopback needs no network, whatever a route table shows of it.
    if ((ntohl(to) >> 24) == 127) return true;
    return GetBestRoute(to, 0, &route) == ERROR_SUCCESS;
  }
  // The IPv4 table cannot judge an IPv6 address: its own error stays.
  if (address) return true;
  MIB_IPFORWARDROW route;
  return ReadDefaultRoute(&route);
}

void StartNetworkWatch(HWND hwnd) {
  App.NetworkChange = {};
  App.NetworkChange.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!App.NetworkChange.hEvent ||
      !RegisterWaitForSingleObject(&App.NetworkWait, App.NetworkChange.hEvent, OnNetworkSignalled, hwnd, INFINITE,
                                   WT_EXECUTEDEFAULT)) {
    LogPrintf("No watch of the network\n");
    return;
  }
  ArmNetworkChange();
  App.HaveDefaultRoute = ReadDefaultRoute(&App.DefaultRoute);
}

void StopNetworkWatch() {
  if (App.NetworkWait) {
    CancelIPChangeNotify(&App.NetworkChange);
    UnregisterWait(App.NetworkWait);
    App.NetworkWait = nullptr;
  }
  if (App.NetworkChange.hEvent) CloseHandle(App.NetworkChange.hEvent);
  App.NetworkChange.hEvent = nullptr;
  if (App.NetworkQuietTimer != 0) KillTimer(App.MainWindow, App.NetworkQuietTimer);
  App.NetworkQuietTimer = 0;
}

static bool SameWayOut(const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
  return a.dwForwardNextHop == b.dwForwardNextHop && a.dwForwardIfIndex == b.dwForwardIfIndex;
}

bool OnNetworkChange() {
  if (!App.NetworkWait) return true;
  ArmNetworkChange();
  MIB_IPFORWARDROW before = App.DefaultRoute;
  int had = App.HaveDefaultRoute;
  App.HaveDefaultRoute = ReadDefaultRoute(&App.DefaultRoute);
  bool appeared = App.HaveDefaultRoute && (!had || !SameWayOut(before, App.DefaultRoute));
  LogPrintf("Network change: %s\n", App.HaveDefaultRoute ? (appeared ? "new way out" : "way out kept") : "no way out");
  // A session whose server has no way left would wait for its deadline; one whose result is shown
  // only misses the reply to QUIT.
  for (int i = 0; i < App.AccountCount; ++i) {
    Session* s = &App.Sessions[i];
    if (s->DeadlineTimer == 0 || NetworkUsableFor(s->Address)) continue;
    if (s->Step >= 4) {
      EndSession(s);
    } else {
      FailSession(s, kNoNetworkText);
    }
  }
  // Only a change of the way out restarts the wait: a link's addresses settle for a while after it
  // comes up (IPv6's own ones), and would hold the check back.
  if (appeared) {
    if (App.NetworkQuietTimer != 0) KillTimer(App.MainWindow, App.NetworkQuietTimer);
    App.NetworkQuietTimer = SetTimer(App.MainWindow, ID_TIMER_NETWORK, static_cast<UINT>(App.NetworkQuietMs), nullptr);
  }
  return true;
}

void OnNetworkQuiet() {
  if (App.NetworkQuietTimer != 0) KillTimer(App.MainWindow, App.NetworkQuietTimer);
  App.NetworkQuietTimer = 0;
  if (App.HaveDefaultRoute && App.ModalBusy == 0) PostMessageA(App.MainWindow, WM_COMMAND, CHECK_NOW_BY_PROGRAM, 0);
}
