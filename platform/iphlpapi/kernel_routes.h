// The kernel's IPv4 routes that lead somewhere now, read over rtnetlink.
#pragma once
#include <cstdint>
#include <vector>

#include "win32_decls.h"

namespace layer {

// Routes through a link that is down, has no carrier or is marked dead are left out.
// Read in the calling thread's network namespace; empty when rtnetlink cannot be read.
std::vector<w32::MIB_IPFORWARDROW> KernelRoutes();
// The kernel's choice for a packet to destination (network order), if it leads through a live link;
// localOnly: only when destination is the machine's own (loopback, its addresses).
bool KernelBestRoute(uint32_t destination, bool localOnly, w32::MIB_IPFORWARDROW* row);

}  // namespace layer
