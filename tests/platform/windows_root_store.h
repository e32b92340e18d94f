// For the Windows runners: a PEM certificate in the local machine's Root store while the object lives.
#pragma once

class RootStoreTrust {
 public:
  explicit RootStoreTrust(const char* pemFile);  // Ok() tells whether it is in
  ~RootStoreTrust();                             // takes it out again
  RootStoreTrust(const RootStoreTrust&) = delete;
  RootStoreTrust& operator=(const RootStoreTrust&) = delete;
  bool Ok() const { return added_ != 0; }
  void Keep();  // leaves it in the store after the object; a later one of the same file takes it out

 private:
  void* store_ = 0;
  const void* added_ = 0;
};
