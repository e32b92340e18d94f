// The stored password's decoding on any stored text, and sealed values with one character changed.
#include <cstring>
#include <string>

#include "config/base64.h"
#include "config/password_store.h"
#include "fuzz_support.h"

namespace {

constexpr int kCapacity = 256;
const char kMarker[] = "protected:";

// Opens a stored text; the result always fits the field and is terminated in it.
bool Open(const std::string& stored, std::string* password) {
  char out[kCapacity + 8];
  memset(out, 0x7f, sizeof out);
  bool opened = UnprotectPassword(stored.c_str(), out, kCapacity);
  FUZZ_CHECK(memchr(out, '\0', kCapacity) != nullptr);
  FUZZ_CHECK(memcmp(out + kCapacity, "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8) == 0);
  FUZZ_CHECK(opened || out[0] == '\0');
  *password = out;
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateStore();
  return 0;
}

// The first byte picks what the rest is: 0 the stored text itself, 1 the bytes behind the
// marker, 2 a password that is sealed and then has one character of its stored form changed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string rest = AsText(data + 1, size - 1);
  std::string password;
  switch (data[0] % 3) {
    case 0:
      // Any text without the marker is a plain password of an older store: whole when it fits, otherwise
      // cut on a character boundary, so a prefix of it.
      if (Open(rest, &password) && rest.rfind(kMarker, 0) != 0) {
        FUZZ_CHECK(rest.compare(0, password.size(), password) == 0);
        if (rest.size() < kCapacity) FUZZ_CHECK(password == rest);
      }
      break;
    case 1:
      Open(kMarker + Base64Encode(data + 1, size - 1), &password);
      break;
    case 2: {
      std::string plain = rest.substr(0, kCapacity - 1);
      std::string sealed = ProtectPassword(plain.c_str());
      FUZZ_CHECK(sealed.rfind(kMarker, 0) == 0);
      FUZZ_CHECK(Open(sealed, &password) && password == plain);
      size_t at = (size * 7919) % sealed.size();
      sealed[at] = static_cast<char>(sealed[at] ^ (data[size - 1] | 1));
      // A changed value never opens to some other password.
      if (Open(sealed, &password)) FUZZ_CHECK(password == plain || sealed.rfind(kMarker, 0) != 0);
      break;
    }
  }
  return 0;
}
