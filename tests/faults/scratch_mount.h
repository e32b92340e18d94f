// Folders made unwritable or small for one test: mounts when run as root, modes otherwise.
#pragma once
#include <string>

class ScratchMount {
 public:
  // The folder mounted read-only over itself (as root), else its folders' write bits taken away.
  static ScratchMount ReadOnly(const std::string& folder);
  // A tmpfs of the given size over the folder; as root only.
  static ScratchMount SmallTmpfs(const std::string& folder, size_t bytes);
  ScratchMount(ScratchMount&& other) noexcept;
  ~ScratchMount();  // unmounts, or gives the write bits back
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool Ready() const { return why_.empty(); }
  const std::string& Why() const { return why_; }

 private:
  ScratchMount() = default;
  std::string folder_;
  bool mounted_ = false;
  bool chmodded_ = false;
  std::string why_;
};

// Writes the file until its file system has no space left; false if it never fills.
bool FillFileSystem(const std::string& path);
