// The console stand-in for a missing notification area: one flushed line per event.
#include <cstdio>

#include "internal.h"

namespace layer {

void ConsoleLine(const std::string& line) {
  // A text's closing line end, turned into a blank, would trail the line unseen.
  size_t length = line.find_last_not_of(' ') + 1;
  fwrite(line.data(), 1, length, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

std::string OneLine(const char* text) {
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' && p[1] == '\n') continue;
    line += (*p == '\n' || *p == '\r') ? ' ' : *p;
  }
  return line;
}

}  // namespace layer
