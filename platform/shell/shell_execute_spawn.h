// Starting a program directly (no shell between) and reaping it without blocking the caller.
#pragma once
#include <string>
#include <vector>

namespace layer {

// Starts program (an absolute path) with args as its argv (args[0] included), in
// directory unless that is empty. The child gets default dispositions for the
// signals we handle or ignore, an empty signal mask, stdin from /dev/null, stdout from
// /dev/null too while the console stands in for the tray, no descriptor of ours beyond
// stdout and stderr, and the environment the program was started with. Returns 0, or the
// errno of the failed start.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& directory);

}  // namespace layer
