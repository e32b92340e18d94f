// The private system bus: a dbus-daemon of the system type whose policy lets the test play logind.
#include "support/system_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

// Runs a dbus-daemon on a socket in a temporary folder and sends sleep signals on it under
// logind's name. The constructor writes the configuration, spawns the daemon and reads the address
// it prints; if a step fails, the address stays empty. Emitting connects to that address under a
// fixed connection name, which the destructor drops before it stops the daemon. The folder is a
// member, so it goes after the daemon has been waited for.
extern char** environ;

namespace {

const char kEmitter[] = "tindrell-test-logind";

std::string ReadAddress(int fd, int timeoutMs) {
  std::string text;
  pollfd p{fd, POLLIN, 0};
  // The timeout bounds each wait for more data, not the whole read. A timeout, an error or the end
  // of the pipe before a newline gives "", so a half-printed address is never returned.
  while (text.find('\n') == std::string::npos && poll(&p, 1, timeoutMs) == 1) {
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(0, end);
}

}  // namespace

PrivateSystemBus::PrivateSystemBus() {
  std::string config = dir_.Path() + "/system.conf";
  WriteFileBytes(config,
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>system</type>\n"
                 "  <listen>unix:path=" +
                     dir_.Path() +
                     "/system_bus_socket</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow user=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "    <allow send_type=\"method_call\"/>\n"
                     "    <allow send_type=\"signal\"/>\n"
                     "    <allow send_type=\"method_return\"/>\n"
                     "    <allow send_type=\"error\"/>\n"
                     "    <allow receive_type=\"method_call\"/>\n"
                     "    <allow receive_type=\"signal\"/>\n"
                     "    <allow receive_type=\"method_return\"/>\n"
                     "    <allow receive_type=\"error\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The daemon's copy on descriptor 1 does not inherit O_CLOEXEC, while both original pipe ends
  // close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::string configArg = "--config-file=" + config;
  // With --nofork the spawned process stays the daemon itself, so pid_ is the one to signal and
  // wait for.
  char* argv[] = {const_cast<char*>("dbus-daemon"),       configArg.data(),
                  const_cast<char*>("--nofork"),          const_cast<char*>("--nopidfile"),
                  const_cast<char*>("--print-address=1"), nullptr};
  if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Must precede the read: while this process holds the write end, a daemon that exits early would
  // not show as end of file, and the read would last the full 10 seconds.
  close(pipeFds[1]);
  if (pid_ > 0) address_ = ReadAddress(pipeFds[0], 10000);
  close(pipeFds[0]);
}

PrivateSystemBus::~PrivateSystemBus() {
  // Qt keeps connections by name, so without this a later bus object would be handed the
  // connection to this one.
  QDBusConnection::disconnectFromBus(kEmitter);
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool PrivateSystemBus::EmitPrepareForSleep(bool sleeping) {
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), kEmitter);
  if (!bus.isConnected()) return false;
  // A repeated call gets the same named connection, which already owns the name, and skips the
  // registration.
  if (bus.interface()->serviceOwner("org.freedesktop.login1").value() != bus.baseService() &&
      !bus.registerService("org.freedesktop.login1")) {
    return false;
  }
  QDBusMessage signal =
      QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
  signal << sleeping;
  return bus.send(signal);
}
