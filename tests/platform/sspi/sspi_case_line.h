// A case of the SSPI contract as one command-line argument for the Windows runner, and what the
// client saw as one line of its output, so that the same table runs in process and under Wine.
// Both are "key=value" fields joined by ';', values %-escaped.
#pragma once
#include <string>

#include "sspi_client.h"

struct SspiCaseRun {
  std::string name;
  int port = 0;  // on 127.0.0.1
  SspiClientOptions options;
};

std::string CaseArgument(const SspiCaseRun& run);
bool ParseCaseArgument(const std::string& argument, SspiCaseRun& run);

std::string ResultLine(const std::string& name, const SspiClientResult& result);
// False for a line that is not a result line (anything else the runner or Wine printed).
bool ParseResultLine(const std::string& line, std::string& name, SspiClientResult& result);
