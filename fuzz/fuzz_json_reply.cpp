// The token replies' JSON reader on any bytes: it stays inside the text, a taken object stays taken
// only whole, and every string it gives is terminated, within its buffer and valid UTF-8.
#include <cstring>
#include <string>

#include "check/json_reader.h"
#include "check/oauth_token.h"
#include "fuzz_support.h"

namespace {

// Steps by lead byte: 0xE2 asks for two continuation bytes, so the next character is looked for
// three bytes on.
bool ValidUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    // A character cut short fails at the terminator, which is no continuation byte, so nothing
    // behind it is read.
    for (int k = 1; k <= extra; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  JsonObject object;
  bool taken = ReadJsonObject(text.data(), text.size(), &object);
  if (taken) {
    FUZZ_CHECK(object.Count >= 0 && object.Count <= JSON_MAX_MEMBERS);
    for (int i = 0; i < object.Count; ++i) {
      // Key is an offset into the text, at the member's opening quote; the range test must come
      // first.
      FUZZ_CHECK(object.Members[i].Key < text.size() && text[object.Members[i].Key] == '"');
      FUZZ_CHECK(object.Members[i].Value < text.size());
    }
    for (const char* name : {"access_token", "refresh_token", "error", "a", ""}) {
      char out[32];
      // With no zero byte beforehand, a terminator found below was written by the call.
      memset(out, 'x', sizeof out);
      if (JsonStringMember(&object, name, out, sizeof out)) {
        // Comes before ValidUtf8, which runs until it meets a terminator.
        FUZZ_CHECK(memchr(out, '\0', sizeof out) != nullptr);
        FUZZ_CHECK(ValidUtf8(out));
      }
      long long number;
      JsonIntegerMember(&object, name, &number);
    }
    std::string longer = text + "x";
    FUZZ_CHECK(!ReadJsonObject(longer.data(), longer.size(), &object));
  }
  TokenReply reply;
  // Runs for refused texts too: both tokens must be terminated whatever the outcome.
  ReadTokenReply(text.data(), text.size(), 200, &reply);
  FUZZ_CHECK(memchr(reply.AccessToken, '\0', sizeof reply.AccessToken) != nullptr);
  FUZZ_CHECK(memchr(reply.RefreshToken, '\0', sizeof reply.RefreshToken) != nullptr);
  return 0;
}
