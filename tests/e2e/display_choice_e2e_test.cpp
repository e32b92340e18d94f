// The real executable started from shells with displays that cannot be opened, and as a user
// without a session bus or runtime folder: it never aborts, warns or leaves a process behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "support/case_name.h"
#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/program_process.h"

namespace {

// Each test starts the real program as a child process in a prepared environment and waits for a
// console line or a red tray face as proof that it is up. Only then does it come here, so the exit
// status is that of a running program that was asked to stop. The status is the raw wait status:
// WIFEXITED tells a normal end from death by a signal, such as an abort. The later tests also read
// /proc to see which processes, variables and open files the program has caused.
void ExpectExitsOnSigterm(ProgramProcess& program) {
  program.Signal(SIGTERM);
  const int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct StartCase {
  const char* name;
  // An XDG_RUNTIME_DIR entry is only a mark: the test replaces its value with a fresh folder.
  // Without one the variable is removed.
  std::map<std::string, std::string> set;
  std::vector<std::string> args;
};

// GoogleTest finds this by argument lookup and prints the name instead of the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ConsoleStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ConsoleStart, StartsInConsoleModeWithoutAWordOnStandardErrorAndEndsOnSigterm) {
  // The cases on :99 need a display that nobody serves. X servers put their socket at this path,
  // so a live one would be opened and the console mode never reached. count() comes first because
  // at() throws on a missing key.
  if (GetParam().set.count("DISPLAY") && GetParam().set.at("DISPLAY") == ":99" &&
      std::filesystem::exists("/tmp/.X11-unix/X99"))
    GTEST_SKIP() << "an X server runs on :99";
  TempDir runtime;
  ProgramEnv env{GetParam().set, {"XDG_RUNTIME_DIR"}, {}, false, GetParam().args, true};
  if (env.set.count("XDG_RUNTIME_DIR")) {
    env.set["XDG_RUNTIME_DIR"] = runtime.Path();
    // The name must not stay on the removal list once it has a value.
    env.unset.clear();
    // A runtime folder has to be its owner's alone. Qt warns about wider permissions, and a
    // warning would fail the check for empty standard error.
    chmod(runtime.Path().c_str(), 0700);
  }
  TempStore store;
  ProgramProcess program(store, env);
  EXPECT_TRUE(program.WaitForLine("tray: 10002 Tindrell"));
  ExpectExitsOnSigterm(program);
  // Asked for after the exit, so that words written during shutdown count too.
  EXPECT_EQ(program.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ConsoleStart,
    ::testing::Values(StartCase{"NoServerOnTheDisplay", {{"DISPLAY", ":99"}}, {}},
                      StartCase{"EmptyDisplay", {{"DISPLAY", ""}}, {}},
                      StartCase{
                          "NoSuchWaylandSocket", {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", ""}}, {}},
                      StartCase{"WaylandWithoutARuntimeFolder", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}},
                      StartCase{"QtOptionsOnTheCommandLine", {}, {"-platform", "x", "-display", ":98"}},
                      StartCase{"NoDisplayAtAll", {}, {}}),
    test_support::CaseName());

// A Wayland socket that answers but speaks no Wayland: Qt's Wayland plugin is tried and fails,
// and the start still ends in the console mode, not in an abort.
TEST(ConsoleStartAfterWayland, AWaylandDisplayThatFailsFallsBackToTheConsole) {
  TempDir runtime;
  chmod(runtime.Path().c_str(), 0700);
  const std::string path = runtime.Path() + "/wayland-test";
  // Bound and listening before the program starts, so its connection succeeds and only the talk
  // after it fails. SOCK_CLOEXEC keeps the started program from inheriting the listener.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, the closing zero included; snprintf cuts a longer path
  // instead of writing past the end.
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::atomic<bool> stop{false};
  // Takes each connection and closes it at once, so the client sees an end of file. The 20 ms
  // limit on poll lets the loop notice stop soon even when nobody connects. Use no ASSERT in this
  // test between here and the join: an early return would destroy a running std::thread, which
  // terminates the whole test program.
  std::thread refuser([&] {
    while (!stop) {
      pollfd ready{listener, POLLIN, 0};
      if (poll(&ready, 1, 20) == 1) close(accept(listener, nullptr, nullptr));
    }
  });
  TempStore store;
  ProgramProcess program(store, {{{"XDG_RUNTIME_DIR", runtime.Path()}, {"WAYLAND_DISPLAY", "wayland-test"}}});
  EXPECT_TRUE(program.WaitForLine("tray: 10002 Tindrell"));
  ExpectExitsOnSigterm(program);
  stop = true;
  // The thread still uses the listener, so it has to end before the descriptor is closed.
  refuser.join();
  close(listener);
}

// Processes of a message bus (or its launcher) that know the given display.
std::set<int> BusProcessesOn(const std::string& display) {
  std::set<int> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = atoi(entry->d_name);
    // atoi gives 0 for entries such as "self" or "meminfo", which leaves the numbered process
    // folders.
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::string name = ReadFileBytes(base + "/comm");
    // comm ends in a newline, so the names are compared as prefixes.
    if (name.rfind("dbus-daemon", 0) != 0 && name.rfind("dbus-launch", 0) != 0) continue;
    std::string environment = ReadFileBytes(base + "/environ");
    std::istringstream vars(environment);
    // environ separates its variables with zero bytes. Each one is compared whole, so a search for
    // :9 does not find :99.
    for (std::string var; std::getline(vars, var, '\0');)
      if (var == "DISPLAY=" + display) found.insert(pid);
  }
  if (proc) closedir(proc);
  return found;
}

TEST(NothingLeftBehind, WithADisplayAndNoSessionBusNoBusIsStartedAndTheTrayStillWorks) {
  Desktop desktop(Desktop::kXEmbedTray);
  ASSERT_TRUE(desktop.Ready());
  // Taken once the desktop is up: bus processes that already know this display are no fault of the
  // program. The set must be the same after the program's exit, which also shows one that outlives
  // it.
  const std::set<int> before = BusProcessesOn(desktop.Display());
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  // Only DISPLAY is handed over, not the desktop's whole environment. Without XDG_RUNTIME_DIR the
  // program cannot find a session bus by its usual socket there either.
  ProgramProcess program(store, {{{"DISPLAY", desktop.Display()}}, {"XDG_RUNTIME_DIR"}, {}, false, {}, true});
  EXPECT_GE(desktop.MsUntilTrayShows(IsRed, 5000), 0);
  ExpectExitsOnSigterm(program);
  EXPECT_EQ(BusProcessesOn(desktop.Display()), before);
  EXPECT_EQ(program.Errors(), "");
}

// The error_code form gives an empty path for a link that is gone or unreadable, so the comparison
// fails instead of an exception ending the test.
std::string LinkTarget(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// A launched program gets the environment the program was started with, and /dev/null as
// standard output while the console lines own it.
TEST(NothingLeftBehind, ALaunchedProgramGetsTheStartEnvironmentAndNoConsoleOutput) {
  test_support::Pop3Server server(test_support::GoodScript(2));
  TempDir scratch;
  const std::string pidFile = scratch.Path() + "/pid";
  const std::string program = scratch.Path() + "/program";
  // exec keeps the process number, so the number written by the shell is that of the sleep, which
  // stays long enough to be looked at. The echo before it would show up among the console lines if
  // standard output were passed on.
  WriteFileBytes(program, "#!/bin/sh\necho launched-output\necho $$ > '" + pidFile + "'\nexec sleep 30\n");
  chmod(program.c_str(), 0755);
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("RunProgram", "on");
  store.Put("ProgramFile", program);
  ProgramProcess tindrell(store, {{{"TINDRELL_TEST_MARK", "as started"}}, {"XDG_RUNTIME_DIR"}});
  ASSERT_TRUE(tindrell.WaitForLine("tray: 10014"));
  int pid = 0;
  // Up to 250 tries 20 ms apart, about 5 seconds. A file that is still empty reads as 0 and is
  // tried again.
  for (int i = 0; i < 250 && !(pid = atoi(ReadFileBytes(pidFile).c_str())); ++i) usleep(20000);
  ASSERT_GT(pid, 0);
  const std::string proc = "/proc/" + std::to_string(pid);
  // Until exec is done, /proc shows the shell, which may hold the script file open.
  for (int i = 0; i < 250 && ReadFileBytes(proc + "/comm") != "sleep\n"; ++i) usleep(20000);
  ASSERT_EQ(ReadFileBytes(proc + "/comm"), "sleep\n");

  std::istringstream vars(ReadFileBytes(proc + "/environ"));
  std::set<std::string> environment;
  // Keeps the name with its equals sign: "A=b" becomes "A=". Without an equals sign npos + 1 wraps
  // to 0 and gives an empty string.
  for (std::string var; std::getline(vars, var, '\0');) environment.insert(var.substr(0, var.find('=') + 1));
  EXPECT_TRUE(environment.count("TINDRELL_TEST_MARK="));
  // Handed on, the first two would change the display plugin and event loop of a launched Qt
  // program, and the third its session bus.
  for (const char* name : {"QT_QPA_PLATFORM=", "QT_NO_GLIB=", "DBUS_SESSION_BUS_ADDRESS="})
    EXPECT_FALSE(environment.count(name)) << name;
  EXPECT_EQ(LinkTarget(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(LinkTarget(proc + "/fd/1"), "/dev/null");
  // Only standard input, output and error; sleep itself may hold a locale file a moment as it starts.
  const std::set<std::string> standard{"0", "1", "2"};
  std::set<std::string> open;
  for (int i = 0; i < 50 && open != standard; ++i) {
    if (i) usleep(20000);
    // Emptied for each look, so a descriptor closed since the last one drops out. One that leaked
    // from the program stays through all 50 looks and fails the test.
    open.clear();
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) open.insert(entry.path().filename());
  }
  EXPECT_EQ(open, standard);
  // The sleep would otherwise outlive the test by up to 30 seconds.
  kill(pid, SIGKILL);
  ExpectExitsOnSigterm(tindrell);
  for (const std::string& line : tindrell.Lines()) EXPECT_EQ(line.find("launched-output"), std::string::npos);
}

}  // namespace
