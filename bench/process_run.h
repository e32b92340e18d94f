// One run of another program, timed from spawn to exit, with its CPU time.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ProcessResult {
  double wallMs = 0;
  double cpuMs = 0;    // user + system of the child
  double sysMs = 0;    // system alone
  int status = -1;     // wait status
  long peakKb = 0;     // the program's own VmHWM at its exit, when asked for
  std::string output;  // standard output and error, when asked for
};

// Runs argv with extra environment; output goes to /dev/null unless keepOutput. With peakMemory the child is
// traced to its exit to read its peak memory there (wait4's ru_maxrss would count the spawner's, whose memory
// the child shares until exec); the times then include the tracing.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         bool keepOutput = false, bool peakMemory = false);
