// root_trust.exe add|remove PEM: puts a certificate in the local machine's Root store and leaves it
// there, or takes it out again, so that a program started later in the prefix trusts it meanwhile.
// Built by the Windows build for tests/wine.
#include <cstring>

#include "platform/windows_root_store.h"

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "add") != 0 && strcmp(argv[1], "remove") != 0)) return 2;
  RootStoreTrust trust(argv[2]);  // on remove: the stored one, which the object's end deletes
  if (!trust.Ok()) return 1;
  if (strcmp(argv[1], "add") == 0) trust.Keep();
  return 0;
}
