// The console stand-in for a missing notification area: one flushed line per event.
#include <cstdio>

#include "internal.h"

namespace layer {

void ConsoleLine(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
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
