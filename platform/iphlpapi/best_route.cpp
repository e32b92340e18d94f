// GetBestRoute: the kernel's own route look-up; only the machine's own addresses while NetworkManager
// says there is no connection.
#include "internal.h"
#include "iphlpapi/change_watch.h"
#include "iphlpapi/kernel_routes.h"

namespace w32 {

DWORD GetBestRoute(DWORD destAddr, DWORD, PMIB_IPFORWARDROW bestRoute) {
  if (!bestRoute) return ERROR_INVALID_PARAMETER;
  layer::ChangeWatch* watch = layer::ChangeWatch::Existing();
  bool localOnly = watch && !watch->Connected();
  return layer::KernelBestRoute(destAddr, localOnly, bestRoute) ? ERROR_SUCCESS : ERROR_NETWORK_UNREACHABLE;
}

}  // namespace w32
