// The test seams of testing.h that belong to no single call.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "iphlpapi/change_watch.h"
#include "process/application.h"
#include "testing.h"
#include "user/window_manager.h"

namespace layer {
namespace {
// The list is built on first use, so a sound can be recorded at any point of start-up.
std::vector<std::string>& Played() {
  static std::vector<std::string> played;
  return played;
}
}  // namespace

void RecordPlayedSound(const std::string& name) { Played().push_back(name); }

}  // namespace layer

namespace platform_testing {

void Init(int& argc, char** argv) { layer::InitApplication(argc, argv); }

void Shutdown() {
  // Goes first, since Qt widgets and timers need the application object.
  ResetWindows();
  layer::ShutdownApplication();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // Tested before the clock, so a condition already met returns true even with a zero timeout.
  while (!done()) {
    qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) return false;
    QEventLoop loop;
    // Slices of at most 5 ms let done() be asked again soon: 12 ms left runs as about 5, 5 and 2.
    QTimer::singleShot(static_cast<int>(left < 5 ? left : 5), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void Pump(int ms) {
  // Never done, so the timeout alone ends it.
  PumpUntil([] { return false; }, ms);
}

std::vector<std::string> PlayedSounds() { return layer::Played(); }
void ClearPlayedSounds() { layer::Played().clear(); }

void ForgetNetworkWatch() { layer::ForgetChangeWatch(); }

void ResetWindows() {
  layer::ResetTimers();
  layer::ResetWindowManager();
}

}  // namespace platform_testing
