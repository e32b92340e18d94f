// Temporary folders and the temporary settings store of the tests.
#include "support/temp_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Makes temporary folders, reads and writes whole files, and gives a test its own settings store
// by redirecting two environment variables. TempStore saves the old variables, points them below a
// new root and puts them back when destroyed, so the code under test must look them up while it
// lives. The change affects the whole process. Put, Get and Has share ValuePath, so they agree on
// where a setting lives.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tindrell-test-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away from the folder; the owner needs them back before its
  // entries can be removed. The error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened adds nothing, so missing and empty files both give "".
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TempStore::TempStore() {
  std::string pattern = (fs::temp_directory_path() / "tindrell-store-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
  configHome_ = root_ + "/config";
  fs::create_directories(configHome_);
  if (const char* old = getenv("XDG_CONFIG_HOME")) {
    // The flag tells an unset variable from one set to "", which the saved string alone could not.
    hadConfigHome_ = true;
    savedConfigHome_ = old;
  }
  setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
  // Unlike the config folder, this one is only named, not created.
  stateHome_ = root_ + "/state";
  if (const char* old = getenv("XDG_STATE_HOME")) {
    hadStateHome_ = true;
    savedStateHome_ = old;
  }
  setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
}

TempStore::~TempStore() {
  if (hadConfigHome_)
    setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (hadStateHome_)
    setenv("XDG_STATE_HOME", savedStateHome_.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempStore::ValuePath(const std::string& name) const {
  // Each setting is a folder holding a file "@": "Port" ends in "/Tindrell/Port/@".
  return configHome_ + "/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell/" + name + "/@";
}

void TempStore::Put(const std::string& name, const std::string& value) const { WriteFileBytes(ValuePath(name), value); }

void TempStore::PutAccount(const std::string& address, int port) const {
  Put("POPAddress", address);
  Put("Port", std::to_string(port));
  Put("User", "bob");
  Put("Password", "secret");
  Put("Logging", "on");
}

std::string TempStore::Get(const std::string& name) const { return ReadFileBytes(ValuePath(name)); }

bool TempStore::Has(const std::string& name) const { return fs::exists(ValuePath(name)); }

std::string TempStore::AllBytes() const {
  std::string all;
  // Covers the config folder, not the state folder. Directory order is unspecified, so search the
  // result rather than compare it whole.
  for (const auto& entry : fs::recursive_directory_iterator(configHome_))
    if (entry.is_regular_file()) all += ReadFileBytes(entry.path().string());
  return all;
}
