// The POP3 dialogue fed any sequence of reads: the real router, OnFDRead, recv and SendCommand
// run over one end of a socket pair that the layer holds as the session socket.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "check/check.h"
#include "fuzz_session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzProgram(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSession session = OpenFuzzSession();
  std::string sent;
  for (const std::string& read : SplitReads(std::string(reinterpret_cast<const char*>(data), size))) {
    if (read.empty()) continue;
    (void)!::send(session.server, read.data(), read.size(), MSG_NOSIGNAL);
    Deliver(session.socket, FD_READ);
    sent += DrainSocket(session.server);
    FUZZ_CHECK(DialogueInOrder(sent, kFuzzDialogue));
    FUZZ_CHECK(App.Sessions[0].Step >= 0 && App.Sessions[0].Step <= 4);
    FUZZ_CHECK(App.Sessions[0].Socket == session.socket || (App.Sessions[0].Socket == INVALID_SOCKET && App.Sessions[0].Step == 0));
  }
  Deliver(session.socket, FD_CLOSE);
  FUZZ_CHECK(App.Sessions[0].Socket == INVALID_SOCKET && App.Sessions[0].Step == 0);
  ::close(session.server);
  return 0;
}
