// The fuzz targets' shared helpers: a private store folder and the property check.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {
std::string& StoreFolder() {
  static std::string folder;
  return folder;
}
void RemoveStoreFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(StoreFolder(), ignored);
}
}  // namespace

std::string UsePrivateStore() {
  // tmpfs when there is one: the store fsyncs every write.
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/tindrell-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  StoreFolder() = pattern;
  setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
  setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);  // the message ids
  atexit(RemoveStoreFolder);
  return pattern;
}

void FuzzFailed(const char* condition, const char* file, int line) {
  fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  abort();
}

std::string AsText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, strlen(text.c_str()));
}
