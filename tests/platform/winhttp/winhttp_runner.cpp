// The WinHTTP and CNG clients as a program of their own for the Windows build, so that the contract
// tables run against the real WinHTTP and CNG (under Wine):
//   winhttp_runner [--trust <CA file>] <case>...
// prints one line for each of the CNG cases (cng_cases.h), then runs each call (winhttp_case_line.h) in
// turn and prints its result line. --trust puts a PEM certificate in the Root store for the run.
#include <cstdio>
#include <cstring>
#include <string>

#include "../case_fields.h"
#include "../cng_cases.h"
#include "../cng_client.h"
#include "../windows_root_store.h"
#include "winhttp_case_line.h"
#include "winhttp_client.h"

int main(int argc, char** argv) {
  int first = 1;
  RootStoreTrust* trust = NULL;
  if (argc > 2 && strcmp(argv[1], "--trust") == 0) {
    trust = new RootStoreTrust(argv[2]);
    if (!trust->Ok()) {
      fprintf(stderr, "cannot put %s in the Root store\n", argv[2]);
      delete trust;
      return 1;
    }
    first = 3;
  }
  for (const DigestCase& c : DigestCases()) {
    printf("%s\n", JoinFields({{"cng-digest", c.name}, {"digest", Sha256Hex(c.input)}}).c_str());
  }
  for (const AlgorithmCase& c : RefusedAlgorithms()) {
    bool nullOnFailure = false;
    unsigned long opened = OpenStatus(c.algorithm, &nullOnFailure);
    printf(
        "%s\n",
        JoinFields({{"cng-open", c.name}, {"status", std::to_string(opened)}, {"null", std::to_string(nullOnFailure)}})
            .c_str());
  }
  printf("%s\n", JoinFields({{"cng-random", "differs"}, {"value", std::to_string(RandomDiffers())}}).c_str());
  fflush(stdout);
  int status = 0;
  for (int i = first; i < argc; i++) {
    std::string name;
    WinHttpCall call;
    if (!ParseCallArgument(argv[i], name, call)) {
      fprintf(stderr, "not a case: %s\n", argv[i]);
      status = 2;
      continue;
    }
    printf("%s\n", CallResultLine(name, RunWinHttpCall(call)).c_str());
    fflush(stdout);
  }
  delete trust;
  return status;
}
