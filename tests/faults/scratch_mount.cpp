// Read-only and small mounts for the data-safety tests, undone on every path.
#include "faults/scratch_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Makes a folder unwritable or small for as long as a ScratchMount lives. The factories record
// what they changed in mounted_ and chmodded_, and the destructor undoes just that. Failures end
// up in why_, so callers must ask Ready() before they rely on the folder.
void SetFolderWriteBits(const std::string& folder, bool writable) {
  std::error_code ignored;
  auto change = writable ? fs::perm_options::add : fs::perm_options::remove;
  fs::permissions(folder, fs::perms::owner_write, change, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_write, change, ignored);
}

}  // namespace

ScratchMount ScratchMount::ReadOnly(const std::string& folder) {
  ScratchMount m;
  m.folder_ = folder;
  if (geteuid() != 0) {
    SetFolderWriteBits(folder, false);
    m.chmodded_ = true;
    return m;
  }
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    m.why_ = std::string("cannot bind-mount: ") + strerror(errno);
    return m;
  }
  // Set before the remount, so that the destructor removes the bind mount even if the remount
  // fails.
  m.mounted_ = true;
  // Linux ignores MS_RDONLY on the first bind, so read-only takes this second call.
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    m.why_ = std::string("cannot remount read-only: ") + strerror(errno);
  return m;
}

ScratchMount ScratchMount::SmallTmpfs(const std::string& folder, size_t bytes) {
  ScratchMount m;
  m.folder_ = folder;
  if (geteuid() != 0) {
    m.why_ = "mounting a small file system needs root";
    return m;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    m.why_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
  else
    m.mounted_ = true;
  return m;
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : folder_(other.folder_), mounted_(other.mounted_), chmodded_(other.chmodded_), why_(other.why_) {
  // Without this the moved-from object would undo the mount or the modes while the new owner still
  // needs them.
  other.mounted_ = other.chmodded_ = false;
}

ScratchMount::~ScratchMount() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  if (chmodded_) SetFolderWriteBits(folder_, true);
}

bool FillFileSystem(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char block[512] = {};
  int blocks = 0;
  // The block count ends the loop after 2^20 * 512 bytes, 512 MiB, on a file system too large to
  // fill.
  while (write(fd, block, sizeof block) > 0 && ++blocks < (1 << 20)) {
  }
  bool full = errno == ENOSPC;
  close(fd);
  return full;
}
