// The test's network namespaces: unshare on a short-lived thread, kept by a descriptor of it.
#include "support/net_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Builds isolated networks out of kernel namespaces and runs commands in them. A namespace lives
// as long as its open descriptor; a scope object moves the calling thread in through that
// descriptor and back out at its end. Commands are spawned within such a scope, and the veth pair
// is set up by a chain of ip commands run that way in its two namespaces. Failures are kept as a
// state and a reason rather than thrown, so callers look at Ready() first.
extern char** environ;

namespace test_support {

NetNamespace::NetNamespace() {
  int error = 0;
  // unshare moves only the thread that calls it, so the caller's thread stays in its own
  // namespace.
  std::thread maker([&] {
    // The thread leaves with its namespace; the descriptor keeps it.
    if (unshare(CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) error = errno;
  });
  maker.join();
  if (fd_ < 0)
    why_ = std::string("cannot make a network namespace (needs root: CAP_SYS_ADMIN and CAP_NET_ADMIN): ") +
           strerror(error);
}

NetNamespace::~NetNamespace() {
  if (fd_ >= 0) close(fd_);
}

// Names this process by its number, because the reader is another process, for which /proc/self
// would mean itself.
std::string NetNamespace::Path() const { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_); }

bool NetNamespace::Run(const std::vector<std::string>& argv) const {
  // A child starts in the namespace of the thread that spawns it, so this scope has to cover the
  // spawn.
  InNamespace inside(*this);
  if (!inside.Entered()) return false;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

InNamespace::InNamespace(const NetNamespace& space) {
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  // Entering requires the way back to be open already; otherwise the thread could not return.
  entered_ = home_ >= 0 && space.Ready() && setns(space.Fd(), CLONE_NEWNET) == 0;
}

InNamespace::~InNamespace() {
  if (entered_) setns(home_, CLONE_NEWNET);
  if (home_ >= 0) close(home_);
}

bool VethPair::Ip(const NetNamespace& space, std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  return space.Run(args);
}

VethPair::VethPair() {
  if (!host_.Ready()) {
    why_ = host_.Why();
    return;
  }
  std::string host = std::string(kHostAddress) + "/24", server = std::string(kServerAddress) + "/24";
  // The order matters and the first failure ends the chain. The peer is created directly in the
  // server's namespace, addresses need their devices, and the default route comes last because its
  // gateway is reachable only once wan0 is up with its /24.
  ready_ = HostIp({"link", "set", "lo", "up"}) && ServerIp({"link", "set", "lo", "up"}) &&
           HostIp({"link", "add", "wan0", "type", "veth", "peer", "name", "peer0", "netns", server_.Path()}) &&
           HostIp({"addr", "add", host, "dev", "wan0"}) && ServerIp({"addr", "add", server, "dev", "peer0"}) &&
           HostIp({"link", "set", "wan0", "up"}) && ServerIp({"link", "set", "peer0", "up"}) &&
           HostIp({"route", "add", "default", "via", kServerAddress});
  if (!ready_) why_ = "the veth pair could not be set up with ip(8)";
}

}  // namespace test_support
