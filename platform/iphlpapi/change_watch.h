// The one watch of the machine's network behind NotifyAddrChange and GetIpForwardTable.
#pragma once
#include <memory>
#include <vector>

#include "win32_decls.h"

namespace layer {

class NetlinkWatch;
class NetworkManagerWatch;

// NetworkManager's signals on the system bus while it runs, rtnetlink's otherwise. Made on first use
// on the loop's thread, in that thread's network namespace; lives until ForgetChangeWatch.
class ChangeWatch {
 public:
  static ChangeWatch& Get();
  static ChangeWatch* Existing();
  ChangeWatch();
  ~ChangeWatch();

  void Add(w32::LPOVERLAPPED overlapped);
  bool Remove(w32::LPOVERLAPPED overlapped);
  // False when NetworkManager runs and says there is no connection.
  bool Connected() const;

 private:
  void Changed();
  std::unique_ptr<NetworkManagerWatch> networkManager_;
  std::unique_ptr<NetlinkWatch> netlink_;
  std::vector<w32::LPOVERLAPPED> pending_;
};

void ForgetChangeWatch();

}  // namespace layer
