// No core dumps: the process holds the password in clear, and a core would hold it too.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "process/application.h"

namespace layer {

void DisableCoreDumps() {
  // Only the soft limit: programs we launch keep the hard limit the user gave.
  struct rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) == 0) {
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &limit);
  }
  // Also covers a core handler behind a pipe, and keeps others of this user from reading our memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace layer
