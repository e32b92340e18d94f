// The store's readers on any bytes a value file can hold: flag, number and text as the encodings say;
// and on whatever else can stand in the value's place (a FIFO, a huge file, links, a folder, a linked
// key folder): nothing is read from it, and a write never reaches where a link points.
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "fuzz_support.h"
#include "support/hostile_files.h"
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

std::string KeyFolder() { return platform_testing::RegistryRoot() + "/HKEY_CLASSES_ROOT/Tindrell/Probe"; }
std::string Elsewhere() { return platform_testing::RegistryRoot() + "/../elsewhere"; }

// What a link of the hostile kinds points at holds the input, so a read through it would show.
void FillLinkTargets(const char* bytes, size_t size) {
  for (const char* name : {"/value", "/key/@"})
    if (std::filesystem::exists(Elsewhere() + name))
      std::ofstream(Elsewhere() + name, std::ios::binary | std::ios::trunc).write(bytes, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateStore();
  char created[2];
  ReadText("Probe", created, sizeof created);  // makes the key's folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks what stands as the value: 0 a plain file of the rest, else a hostile kind.
  size_t form = size > 0 ? data[0] % (HostileCases().size() + 1) : 0;
  const char* bytes = reinterpret_cast<const char*>(data) + (size > 0);
  size_t length = size > 0 ? size - 1 : 0;
  std::filesystem::remove_all(KeyFolder());
  std::filesystem::remove_all(Elsewhere());
  std::filesystem::create_directories(KeyFolder());
  std::string seen;  // what a read sees
  if (form == 0) {
    std::ofstream(KeyFolder() + "/@", std::ios::binary | std::ios::trunc).write(bytes, length);
    // The text up to its first NUL, or nothing when the value is too long to fetch.
    seen = length < kReadLimit ? AsText(reinterpret_cast<const uint8_t*>(bytes), length) : std::string();
  } else {
    MakeHostile(HostileCases()[form - 1].kind, KeyFolder(), Elsewhere());
    FillLinkTargets(bytes, length);
  }
  std::string elsewhere = Snapshot(Elsewhere());

  FUZZ_CHECK(ReadFlag("Probe") == (seen.rfind("on", 0) == 0));
  FUZZ_CHECK(DecodeFlag(seen.c_str()) == (seen.rfind("on", 0) == 0));
  FUZZ_CHECK(ReadNumber("Probe") == ReferenceNumber(seen));
  FUZZ_CHECK(DecodeNumber(seen.c_str()) == ReferenceNumber(seen));
  for (int capacity : {1, 16, 256, 1024, 4096}) {
    std::string buffer(static_cast<size_t>(capacity) + 8, '\x7f');
    ReadText("Probe", buffer.data(), capacity);
    // Cut to the capacity, never inside a character.
    std::string expected = seen.substr(0, capacity - 1);
    if (expected.size() < seen.size())
      while (!expected.empty() && (static_cast<unsigned char>(seen[expected.size()]) & 0xC0) == 0x80)
        expected.pop_back();
    FUZZ_CHECK(buffer.compare(0, strlen(buffer.c_str()) + 1, expected + '\0') == 0);
    FUZZ_CHECK(buffer.compare(capacity, 8, std::string(8, '\x7f')) == 0);
  }
  WriteText("Probe", "written");
  FUZZ_CHECK(Snapshot(Elsewhere()) == elsewhere);
  return 0;
}
