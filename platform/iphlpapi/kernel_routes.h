// The kernel's IPv4 routes of the main table that lead somewhere now, read over rtnetlink.
#pragma once
#include <vector>

#include "win32_decls.h"

namespace layer {

// Routes through a link that is down, has no carrier or is marked dead are left out.
// Read in the calling thread's network namespace; empty when rtnetlink cannot be read.
std::vector<w32::MIB_IPFORWARDROW> KernelRoutes();

}  // namespace layer
