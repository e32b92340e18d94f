// The console stand-in for a missing notification area: one flushed line per event.
#include <cstdio>

#include "internal.h"

namespace layer {

void ConsoleLine(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

}  // namespace layer
