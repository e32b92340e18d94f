// A stand-in for NetworkManager on a private system bus: its name, its State property, its two signals.
#pragma once
#include <memory>
#include <string>

namespace test_support {

// NMState values the tests use.
enum NmState : unsigned { kNmAsleep = 10, kNmDisconnected = 20, kNmConnectedGlobal = 70 };

class FakeNetworkManager {
 public:
  FakeNetworkManager(const std::string& busAddress, unsigned state);
  ~FakeNetworkManager();  // leaves the bus (the name goes with it)
  FakeNetworkManager(const FakeNetworkManager&) = delete;
  FakeNetworkManager& operator=(const FakeNetworkManager&) = delete;

  bool Ready() const { return ready_; }
  // Changes the state and tells it by StateChanged, or by PropertiesChanged.
  bool SetState(unsigned state, bool asPropertiesChanged = false);

 private:
  struct Object;
  std::unique_ptr<Object> object_;
  std::string connection_;
  bool ready_ = false;
};

}  // namespace test_support
