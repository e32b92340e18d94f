// A temporary settings store: XDG_CONFIG_HOME (and XDG_STATE_HOME, for the program's other files) pointed
// at fresh folders for one test.
#pragma once
#include <string>

class TempStore {
 public:
  TempStore();
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& ConfigHome() const { return configHome_; }
  const std::string& StateHome() const { return stateHome_; }
  // The value file of a setting, and its bytes ("" and exists() false when missing).
  std::string ValuePath(const std::string& name) const;
  void Put(const std::string& name, const std::string& value) const;
  // A server to check, as user "bob" with password "secret", and the log on.
  void PutAccount(const std::string& address, int port) const;
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every value file's bytes, concatenated (to look for secrets).
  std::string AllBytes() const;

 private:
  std::string root_;
  std::string configHome_;
  std::string savedConfigHome_;
  bool hadConfigHome_ = false;
  std::string stateHome_;
  std::string savedStateHome_;
  bool hadStateHome_ = false;
};

// A fresh temporary folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
