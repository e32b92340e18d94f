// What a process holds open, read from /proc: for the descriptor and close-on-exec checks.
#pragma once
#include <string>
#include <vector>

#include "support/program_process.h"

// The program makes itself non-dumpable, which hands its /proc descriptor entries to root; this
// starts it with that one request dropped, so the descriptors can be read as its own user.
ProgramEnv KeepDumpable(ProgramEnv env = {});

// The targets of every open descriptor of pid ("socket:[123]", "/dev/null", ...), by number.
std::vector<std::pair<int, std::string>> OpenDescriptors(int pid);
// How many of them are network sockets: the network watch's rtnetlink socket and local sockets
// (such as the one where a second copy reaches the first) are no session's.
int OpenSockets(int pid);
// Whether descriptor fd of pid is close-on-exec (from its fdinfo flags).
bool CloseOnExec(int pid, int fd);
