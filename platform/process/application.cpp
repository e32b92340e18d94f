// The application object the layer runs on, the program's instance handle, and start-up choices.
#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "process/application.h"
#include "internal.h"

namespace layer {

namespace {
int instanceMarker;
}

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&instanceMarker); }

void InitApplication(int& argc, char** argv) {
  if (QCoreApplication::instance()) return;
  // Without a display Qt aborts unless a platform is chosen.
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Only the construction reads these, so programs we launch do not inherit them. Qt's own event loop
  // instead of GLib's: GLib's writes its wake-up descriptor once for every posted event, which was a sixth
  // of the CPU of a mail check. X images without shared memory: with it each repaint of the tray's 22 x 22
  // face first waits for a round trip to the X server, two a check.
  std::vector<const char*> chosenHere;
  for (const char* name : {"QT_NO_GLIB", "QT_XCB_NO_MITSHM"})
    if (!getenv(name)) {
      setenv(name, "1", 1);
      chosenHere.push_back(name);
    }
  auto* app = new QApplication(argc, argv);
  for (const char* name : chosenHere) unsetenv(name);
  // Closing the first message box must not end the program.
  app->setQuitOnLastWindowClosed(false);
  // Qt adopts the user's locale; the program's time texts and numbers are the C library's C locale.
  setlocale(LC_ALL, "C");
  setlocale(LC_CTYPE, "");
  // A peer that goes away must never kill the program through a write.
  signal(SIGPIPE, SIG_IGN);
  InstallCloseSignals();
}

void ShutdownApplication() { delete QCoreApplication::instance(); }

}  // namespace layer
