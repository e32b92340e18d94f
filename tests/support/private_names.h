// The name service as one program sees it: /etc/hosts and /etc/resolv.conf of its own, bind-mounted
// in a private mount namespace (root only), and a loopback name server that never answers.
#pragma once
#include <string>
#include <vector>

#include "support/temp_store.h"

class PrivateNames {
 public:
  // hosts: the lines of the program's /etc/hosts. Names not in it go to a name server that never answers.
  explicit PrivateNames(const std::string& hosts);
  ~PrivateNames();
  PrivateNames(const PrivateNames&) = delete;
  PrivateNames& operator=(const PrivateNames&) = delete;

  // Empty when it can be had, else why not.
  const std::string& Why() const { return why_; }
  // The command to run the program under (ProgramEnv::wrapper).
  std::vector<std::string> Wrapper() const;

 private:
  TempDir dir_;
  int silentServer_ = -1;
  std::string why_;
};
