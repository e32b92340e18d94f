// What an attacker or an accident can leave where the store expects a plain key folder or value file.
#pragma once
#include <ostream>
#include <string>
#include <vector>

enum class Hostile {
  kFifo,           // "@" is a FIFO: a blocking open or read would hang
  kHugeFile,       // "@" is a 1 GB sparse file that begins with "on"
  kLinkToDevZero,  // "@" links to /dev/zero: endless
  kLinkToFile,     // "@" links to a file elsewhere holding "on"
  kDanglingLink,   // "@" links to a file elsewhere that does not exist
  kDirectory,      // "@" is a folder
  kFolderLink,     // the key folder itself links to a folder elsewhere holding "@" with "on"
};

struct HostileCase {
  const char* name;
  Hostile kind;
};
inline void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
// Every kind, named for test tables.
const std::vector<HostileCase>& HostileCases();

// Puts the hostile thing in the key folder keyFolder (made when missing), or in its place. Links
// point into elsewhere (made when missing), a folder that the store must never change.
void MakeHostile(Hostile kind, const std::string& keyFolder, const std::string& elsewhere);

// Every entry below folder with its kind, mode, size and bytes of plain files: equal snapshots, no change.
std::string Snapshot(const std::string& folder);
