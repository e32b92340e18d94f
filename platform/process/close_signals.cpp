// SIGTERM, SIGINT and SIGHUP as a close request to the program's windows.
//
// The handler only writes a byte into a self-pipe, from the first moment of main on; once the
// application object exists, a socket notifier turns it into WM_CLOSE on the loop's thread.
// (signalfd would need the signals blocked, and that mask would leak into launched programs.)
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "process/application.h"
#include "user/window_manager.h"

namespace layer {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void OnSignalReadable() {
  char bytes[64];
  while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
  }
  for (HWND hwnd : TopLevelHandles()) w32::PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

}  // namespace

void InstallCloseSignals() {
  if (signalPipe[0] >= 0) return;
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

// A signal that came before the loop could run waits in the pipe until the loop's first turn.
void WatchCloseSignals() {
  InstallCloseSignals();
  static QSocketNotifier* notifier = nullptr;
  if (notifier || signalPipe[0] < 0) return;
  notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, WakeTarget());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { OnSignalReadable(); });
}

}  // namespace layer
