// The application object the layer runs on, the program's instance handle, and start-up choices.
#include "process/application.h"

#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "internal.h"
#include "process/display_choice.h"
#include "shell/notification_area.h"

namespace layer {

namespace {
int instanceMarker;
}

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&instanceMarker); }

namespace {

// Qt warns while it picks a platform when XDG_RUNTIME_DIR is unset (it looks for a Wayland socket
// there), although nothing is wrong: a user without a runtime folder is no fault.
QtMessageHandler previousHandler = nullptr;

void WithoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  if (previousHandler) previousHandler(type, context, message);
}

// Sets a variable for Qt's start only; the user's value (or none) comes back after.
class StartVariable {
 public:
  StartVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~StartVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  StartVariable(const StartVariable&) = delete;
  StartVariable& operator=(const StartVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

void InitApplication(int&, char** argv) {
  if (QCoreApplication::instance()) return;
  KeepStartEnvironment();
  // With no session bus, libdbus would start one when Qt first asks for it, and leave it
  // running after we exit: name a bus that is not there, so there is no notification area of
  // that kind. Launched programs get the environment as it was (StartEnvironment).
  if (!SessionBusExists()) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tindrell-no-session-bus", 1);
  // The command line is ignored: Qt would take its own options (-platform, -display) from it.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  // A display that cannot be opened would abort Qt: it gets a list that ends in offscreen.
  StartVariable platforms("QT_QPA_PLATFORM", PlatformsToTry());
  // Only the construction reads these. Qt's own event loop instead of GLib's: GLib's writes its wake-up
  // descriptor once for every posted event, which was a sixth of the CPU of a mail check. X images
  // without shared memory: with it each repaint of the tray's 22 x 22 face first waits for a round trip
  // to the X server, two a check.
  std::optional<StartVariable> loop, images;
  if (!getenv("QT_NO_GLIB")) loop.emplace("QT_NO_GLIB", "1");
  if (!getenv("QT_XCB_NO_MITSHM")) images.emplace("QT_XCB_NO_MITSHM", "1");
  previousHandler = qInstallMessageHandler(WithoutRuntimeFolderWarning);
  auto* app = new QApplication(qtArgc, qtArgv);
  qInstallMessageHandler(previousHandler);
  // Closing the first message box must not end the program.
  app->setQuitOnLastWindowClosed(false);
  // Qt adopts the user's locale; the program's time texts and numbers are the C library's C locale.
  setlocale(LC_ALL, "C");
  setlocale(LC_CTYPE, "");
  // A peer that goes away must never kill the program through a write.
  signal(SIGPIPE, SIG_IGN);
  WatchCloseSignals();
}

void ShutdownApplication() { delete QCoreApplication::instance(); }

}  // namespace layer
