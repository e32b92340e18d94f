// A WinHTTP call as one command-line argument for the Windows runner, and what it saw as one line of
// the runner's output (case_fields.h), so that the same table runs in process and under Wine.
#pragma once
#include <string>

#include "winhttp_client.h"

std::string CallArgument(const std::string& name, const WinHttpCall& call);
bool ParseCallArgument(const std::string& argument, std::string& name, WinHttpCall& call);

std::string CallResultLine(const std::string& name, const WinHttpCallResult& result);
// False for a line that is not a result line (anything else the runner or Wine printed).
bool ParseCallResultLine(const std::string& line, std::string& name, WinHttpCallResult& result);
