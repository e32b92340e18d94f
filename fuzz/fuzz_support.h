// What the fuzz targets share: a private store folder and a hard stop on a broken property.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Points XDG_CONFIG_HOME (and XDG_STATE_HOME below it) at a fresh folder (removed at exit) and returns it.
std::string UsePrivateStore();

// A property the input broke: printed and turned into a crash libFuzzer records.
#define FUZZ_CHECK(condition)                  \
  do {                                         \
    if (!(condition)) FuzzFailed(#condition, __FILE__, __LINE__); \
  } while (0)
[[noreturn]] void FuzzFailed(const char* condition, const char* file, int line);

// The input as a NUL-terminated text, cut at its first NUL as a C string would be.
std::string AsText(const uint8_t* data, size_t size);
