// Test helper: a private sound server (pulseaudio with a null sink) on a unix socket in a temp folder.
#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace platform_tests {
namespace {

constexpr char kDaemon[] = "/usr/bin/pulseaudio";
constexpr char kPlayer[] = "/usr/bin/pacat";
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(3);
constexpr auto kPollStep = std::chrono::milliseconds(10);

bool Accepts(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, socketPath.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// Waits (bounded) for ready(); false when the child exits or time runs out.
bool PollUntil(pid_t child, const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (Exited(child)) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

// fork and exec with stderr into a log file; the child dies with the test process.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& log) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (logFd >= 0) dup2(logFd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (logFd >= 0) close(logFd);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited(pid)) return;
    std::this_thread::sleep_for(kPollStep);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

bool PulseServer::Start(std::string* why) {
  if (access(kDaemon, X_OK) != 0 || access(kPlayer, X_OK) != 0) {
    *why = "pulseaudio or pacat (pulseaudio-utils) is not installed";
    return false;
  }
  return StartDaemon(why) && StartKeeper(why);
}

bool PulseServer::StartDaemon(std::string* why) {
  socket_ = dir_ / "native";
  std::string home = dir_.Path();
  std::vector<std::string> args = {kDaemon,
                                   "-n",  // no default script: only the modules below
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--disable-shm=yes",
                                   "--realtime=no",
                                   "--high-priority=no",
                                   "--use-pid-file=no",
                                   "-L",
                                   "module-null-sink",
                                   "-L",
                                   "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
  std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home,
                                  "PATH=/usr/bin:/bin",
                                  // No session bus, so nothing gets autolaunched that could outlive the test.
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus")};
  std::string log = dir_ / "pulseaudio.log";
  daemon_ = Spawn(args, env, log);
  if (daemon_ > 0 && PollUntil(daemon_, [&] { return Accepts(socket_); })) return true;
  *why = "pulseaudio did not start: " + ReadFileText(log);
  return false;
}

// The null sink wakes only every two seconds while nothing plays, so a new stream would wait for
// that. A silent stream asking for low latency keeps it waking often; it is ready once it plays.
bool PulseServer::StartKeeper(std::string* why) {
  std::string home = dir_.Path();
  std::string log = dir_ / "keeper.log";
  keeper_ =
      Spawn({kPlayer, "-v", "--latency-msec=20", "--raw", "/dev/zero"},
            {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home, "PULSE_SERVER=" + Address()}, log);
  if (keeper_ > 0 &&
      PollUntil(keeper_, [&] { return ReadFileText(log).find("Stream started") != std::string::npos; })) {
    return true;
  }
  *why = "the silent keeper stream did not start: " + ReadFileText(log);
  return false;
}

void PulseServer::Crash() {
  if (daemon_ <= 0) return;
  kill(daemon_, SIGKILL);
  waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

PulseServer::~PulseServer() {
  Stop(keeper_);
  Stop(daemon_);
}

}  // namespace platform_tests
