// The environment as the program was started, before the layer set anything for Qt.
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

extern char** environ;

namespace layer {
namespace {

std::vector<std::string>& Kept() {
  static std::vector<std::string> kept;
  return kept;
}

}  // namespace

void KeepStartEnvironment() {
  if (!Kept().empty()) return;
  for (char** entry = environ; *entry; ++entry) Kept().push_back(*entry);
}

std::vector<char*> StartEnvironment() {
  std::vector<char*> entries;
  if (Kept().empty()) {
    for (char** entry = environ; *entry; ++entry) entries.push_back(*entry);
  } else {
    for (std::string& entry : Kept()) entries.push_back(entry.data());
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace layer
