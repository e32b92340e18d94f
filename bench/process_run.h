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
  std::string output;  // standard output and error, when asked for
};

// Runs argv with extra environment; output goes to /dev/null unless keepOutput.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         bool keepOutput = false);
