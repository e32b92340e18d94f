// Splitting a parameters text into program arguments.
#pragma once
#include <string>
#include <vector>

namespace layer {

// Blanks and tabs separate arguments; double quotes group (blanks inside are kept,
// the quotes dropped); \" is a literal quote; every other backslash is literal.
// Nothing is expanded. An empty pair of quotes is an empty argument.
std::vector<std::string> SplitCommandLine(const char* text);

}  // namespace layer
