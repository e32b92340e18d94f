// The header decoder on any header lines: what comes out is short enough, valid UTF-8, and holds no
// control or bidirectional character.
#include <cstring>
#include <string>

#include "check/header_text.h"
#include "fuzz_support.h"

namespace {

// Valid UTF-8 without C0 or C1 controls, DEL, or the bidirectional marks, embeddings, overrides and isolates.
bool Harmless(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return false;
    unsigned long code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
        (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
      return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string header = AsText(data, size);
  for (const char* name : {"From", "Subject"}) {
    size_t length;
    const char* value = FindHeaderField(header.c_str(), name, &length);
    if (!value) value = header.c_str(), length = header.size();
    FUZZ_CHECK(value + length <= header.c_str() + header.size());
    char out[64];
    memset(out, 'x', sizeof out);
    if (strcmp(name, "From") == 0) DecodeSender(value, length, out, sizeof out);
    else DecodeHeaderText(value, length, out, sizeof out);
    FUZZ_CHECK(memchr(out, '\0', sizeof out) != nullptr);
    FUZZ_CHECK(Harmless(out));
  }
  return 0;
}
