// One trust store for the process: a distribution's bundle holds over a hundred certificates, and parsing
// them for every check cost more than the rest of the check's TLS. A changed name or file (a bundle
// updated while the program runs, a test that points the paths elsewhere) loads it again.
#include "security/trust_store.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace layer {
namespace {

std::string PathFrom(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  return set != nullptr ? set : fallback;
}

// What names the trust and the file's identity: any difference means another store.
std::string TrustSource() {
  std::string file = TrustFile();
  std::string dir = TrustDir();
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) info = {};
  return file + '\n' + dir + '\n' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
         std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec);
}

std::mutex trustMutex;
X509_STORE* loaded = nullptr;
std::string loadedFrom;
unsigned long generation = 0;  // counts the stores loaded

}  // namespace

std::string TrustFile() { return PathFrom(X509_get_default_cert_file_env(), X509_get_default_cert_file()); }
std::string TrustDir() { return PathFrom(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()); }

X509_STORE* TrustStore() {
  std::string source = TrustSource();
  std::lock_guard lock(trustMutex);
  if (loaded == nullptr || source != loadedFrom) {
    X509_STORE* fresh = X509_STORE_new();
    if (fresh == nullptr || X509_STORE_set_default_paths(fresh) != 1) {
      X509_STORE_free(fresh);
      return nullptr;
    }
    X509_STORE_free(loaded);  // chains being built keep their own reference
    loaded = fresh;
    loadedFrom = source;
    generation++;
  }
  X509_STORE_up_ref(loaded);
  return loaded;
}

unsigned long TrustGeneration() {
  X509_STORE* store = TrustStore();
  X509_STORE_free(store);
  std::lock_guard lock(trustMutex);
  return store != nullptr ? generation : 0;
}

}  // namespace layer
