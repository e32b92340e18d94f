// Splitting a parameters text into program arguments.
#include "process/command_line.h"

namespace layer {

std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> args;
  if (text == nullptr) return args;
  std::string current;
  bool inArgument = false;  // distinguishes "" (an empty argument) from no argument
  bool quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\\' && p[1] == '"') {
      current += '"';
      inArgument = true;
      ++p;
    } else if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(current);
  return args;
}

}  // namespace layer
