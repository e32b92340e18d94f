// GetIpForwardTable: the kernel's live IPv4 routes, none while NetworkManager says there is no connection.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "iphlpapi/change_watch.h"
#include "iphlpapi/kernel_routes.h"

namespace w32 {

// Gathers every row first, then either reports the buffer size it needs or copies the rows out, so
// a caller may pass a null table to learn the size. Until something has created the watch, the
// routes are not filtered by connection state.
DWORD GetIpForwardTable(PMIB_IPFORWARDTABLE table, PULONG size, BOOL order) {
  if (!size) return ERROR_INVALID_PARAMETER;
  layer::ChangeWatch* watch = layer::ChangeWatch::Existing();
  std::vector<MIB_IPFORWARDROW> rows;
  if (!watch || watch->Connected()) rows = layer::KernelRoutes();
  if (order) {
    std::sort(rows.begin(), rows.end(), [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
      return std::make_pair(ntohl(a.dwForwardDest), ntohl(a.dwForwardMask)) <
             std::make_pair(ntohl(b.dwForwardDest), ntohl(b.dwForwardMask));
    });
  }
  ULONG needed = static_cast<ULONG>(offsetof(MIB_IPFORWARDTABLE, table) + rows.size() * sizeof(MIB_IPFORWARDROW));
  // Without rows the sum covers only the header, yet a whole MIB_IPFORWARDTABLE is required;
  // ERROR_NO_DATA comes only once the buffer holds that.
  needed = std::max<ULONG>(needed, sizeof(MIB_IPFORWARDTABLE));
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  if (!rows.empty()) memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_IPFORWARDROW));
  return rows.empty() ? ERROR_NO_DATA : ERROR_SUCCESS;
}

}  // namespace w32
