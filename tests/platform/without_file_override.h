// Test helper: runs a function on a thread that cannot override file permissions, so a test running
// as root meets the same access checks as a user. Capabilities are per thread on Linux.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace platform_tests {

// False when the capabilities could not be dropped; fn has then not run.
inline bool RunWithoutFileOverride(const std::function<void()>& fn) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      data[cap / 32].effective &= ~(1u << (cap % 32));
      data[cap / 32].permitted &= ~(1u << (cap % 32));
      data[cap / 32].inheritable &= ~(1u << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    fn();
  }).join();
  return dropped;
}

}  // namespace platform_tests
