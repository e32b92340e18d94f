// What an attacker or an accident can leave where the store expects a plain key folder or value file.
#include "support/hostile_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Plants one obstacle at a key folder or at its value file "@", and renders a folder tree as text
// so that a test can compare before and after. MakeHostile handles the folder link first, because
// it replaces the folder itself; the other kinds go inside a real folder. Snapshot follows no
// links, so it can walk whatever MakeHostile left.
const std::vector<HostileCase>& HostileCases() {
  static const std::vector<HostileCase> cases = {
      {"Fifo", Hostile::kFifo},
      {"HugeSparseFile", Hostile::kHugeFile},
      {"LinkToDevZero", Hostile::kLinkToDevZero},
      {"LinkToAFileElsewhere", Hostile::kLinkToFile},
      {"DanglingLink", Hostile::kDanglingLink},
      {"DirectoryInPlaceOfTheValue", Hostile::kDirectory},
      {"KeyFolderLinkedElsewhere", Hostile::kFolderLink},
  };
  return cases;
}

void MakeHostile(Hostile kind, const std::string& keyFolder, const std::string& elsewhere) {
  fs::create_directories(elsewhere);
  if (kind == Hostile::kFolderLink) {
    fs::create_directories(elsewhere + "/key");
    std::ofstream(elsewhere + "/key/@") << "on";
    fs::create_directories(fs::path(keyFolder).parent_path());
    // The path must be free, or creating the link throws. On a link left by an earlier call,
    // remove_all deletes the link and not its target.
    fs::remove_all(keyFolder);
    fs::create_directory_symlink(elsewhere + "/key", keyFolder);
    return;
  }
  fs::create_directories(keyFolder);
  std::string value = keyFolder + "/@";
  fs::remove_all(value);
  switch (kind) {
    case Hostile::kFifo:
      mkfifo(value.c_str(), 0600);
      break;
    case Hostile::kHugeFile:
      std::ofstream(value) << "on";
      // Grows the two-byte file to 1 << 30 = 1073741824 bytes; the added part reads as zeros.
      fs::resize_file(value, 1ull << 30);
      break;
    case Hostile::kLinkToDevZero:
      fs::create_symlink("/dev/zero", value);
      break;
    case Hostile::kLinkToFile:
      std::ofstream(elsewhere + "/value") << "on";
      fs::create_symlink(elsewhere + "/value", value);
      break;
    case Hostile::kDanglingLink:
      fs::create_symlink(elsewhere + "/missing", value);
      break;
    case Hostile::kDirectory:
      fs::create_directory(value);
      break;
    case Hostile::kFolderLink:
      break;
  }
}

std::string Snapshot(const std::string& folder) {
  std::ostringstream listing;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    lstat(it->path().c_str(), &info);
    listing << it->path().string() << " " << std::oct << info.st_mode << std::dec << " " << info.st_size;
    // Opening a FIFO would block and the 1 GB file would be read whole, so other entries are
    // compared by mode and size alone.
    if (S_ISREG(info.st_mode) && info.st_size < 4096) {
      std::ifstream in(it->path(), std::ios::binary);
      listing << " [" << std::string(std::istreambuf_iterator<char>(in), {}) << "]";
    }
    listing << "\n";
  }
  return listing.str();
}
