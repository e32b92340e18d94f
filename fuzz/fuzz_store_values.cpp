// The store's readers on any bytes a value file can hold: flag, number and text as the encodings say.
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>

#include "config/settings.h"
#include "fuzz_support.h"
#include "testing.h"

namespace {

constexpr size_t kReadLimit = 2048;  // a read fetches at most this, terminator included

// The C library's decimal conversion, written out: blanks, a sign, digits; saturated to int.
int ReferenceNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  n = negative ? -n : n;
  return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

std::string ValueFile() { return platform_testing::RegistryRoot() + "/HKEY_CLASSES_ROOT/Tindrell/Probe/@"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateStore();
  char created[2];
  ReadText("Probe", created, sizeof created);  // makes the key's folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(ValueFile(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  // What a read sees: the text up to its first NUL, or nothing when the value is too long to fetch.
  std::string seen = size < kReadLimit ? AsText(data, size) : std::string();

  FUZZ_CHECK(ReadFlag("Probe") == (seen.rfind("on", 0) == 0));
  FUZZ_CHECK(DecodeFlag(seen.c_str()) == (seen.rfind("on", 0) == 0));
  FUZZ_CHECK(ReadNumber("Probe") == ReferenceNumber(seen));
  FUZZ_CHECK(DecodeNumber(seen.c_str()) == ReferenceNumber(seen));
  for (int capacity : {1, 16, 256, 1024, 4096}) {
    std::string buffer(static_cast<size_t>(capacity) + 8, '\x7f');
    ReadText("Probe", buffer.data(), capacity);
    FUZZ_CHECK(buffer.compare(0, strlen(buffer.c_str()) + 1, seen.substr(0, capacity - 1) + '\0') == 0);
    FUZZ_CHECK(buffer.compare(capacity, 8, std::string(8, '\x7f')) == 0);
  }
  return 0;
}
