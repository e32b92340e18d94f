// The IP helper subset: a wait for the next change of the machine's addresses, links or routes, and the
// IPv4 routes the program reads to tell whether it has a way out.
#pragma once
#include "base.h"
#include "process.h"

namespace w32 {

#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NO_DATA 232L
#define ERROR_IO_PENDING 997L
#define ERROR_NETWORK_UNREACHABLE 1231L

// Overlapped form only: returns ERROR_IO_PENDING and sets overlapped->hEvent once, at the next change.
// Call again for the change after that. handle receives a value the caller never closes.
DWORD NotifyAddrChange(PHANDLE handle, LPOVERLAPPED overlapped);
// Withdraws a wait NotifyAddrChange left pending; FALSE when there was none.
BOOL CancelIPChangeNotify(LPOVERLAPPED overlapped);

#define MIB_IPROUTE_TYPE_DIRECT 3
#define MIB_IPROUTE_TYPE_INDIRECT 4
#define MIB_IPPROTO_NETMGMT 3

// Addresses and masks in network byte order.
struct MIB_IPFORWARDROW {
  DWORD dwForwardDest;
  DWORD dwForwardMask;
  DWORD dwForwardPolicy;
  DWORD dwForwardNextHop;
  IF_INDEX dwForwardIfIndex;
  DWORD dwForwardType;
  DWORD dwForwardProto;
  DWORD dwForwardAge;
  DWORD dwForwardNextHopAS;
  DWORD dwForwardMetric1;
  DWORD dwForwardMetric2;
  DWORD dwForwardMetric3;
  DWORD dwForwardMetric4;
  DWORD dwForwardMetric5;
};
typedef MIB_IPFORWARDROW* PMIB_IPFORWARDROW;
struct MIB_IPFORWARDTABLE {
  DWORD dwNumEntries;
  MIB_IPFORWARDROW table[1];
};
typedef MIB_IPFORWARDTABLE* PMIB_IPFORWARDTABLE;

// The IPv4 routes the machine can use now (a route through a link that is down or has no carrier is not
// one). ERROR_INSUFFICIENT_BUFFER with *size set when table is null or too small; ERROR_NO_DATA when
// there is no route at all. order sorts by destination.
DWORD GetIpForwardTable(PMIB_IPFORWARDTABLE table, PULONG size, BOOL order);
// The route a packet to destAddr (network order) would take, loopback and the machine's own addresses
// included; ERROR_NETWORK_UNREACHABLE when there is none the machine can use now. sourceAddr is ignored.
DWORD GetBestRoute(DWORD destAddr, DWORD sourceAddr, PMIB_IPFORWARDROW bestRoute);

}  // namespace w32
