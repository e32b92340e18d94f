// The STAT reply's scan on any received text, in the receive buffer's shape.
#include <cstring>

#include "check/pop3_dialogue.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As OnFDRead leaves it: at most 4095 bytes, zero-filled behind.
  char reply[4096] = {};
  memcpy(reply, data, size < sizeof reply - 1 ? size : sizeof reply - 1);
  int count = -12345;
  if (ScanStatCount(reply, &count)) {
    // A count was read only when a word came first.
    FUZZ_CHECK(reply[strspn(reply, " \t\n\v\f\r")] != '\0');
  }
  return 0;
}
