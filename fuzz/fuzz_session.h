// What the dialogue's fuzz targets share: the program's state as a check finds it, and a session
// socket that is one end of a socket pair whose other end the target speaks through as the server.
#pragma once
#include <string>
#include <vector>

#include "app/app_state.h"

// The commands of a whole check, in order.
extern const char kFuzzDialogue[];

// Whether the commands sent are the dialogue's first few in order, or those and then QUIT, as the
// program leaves after a refusal. After STAT the dialogue's own listings may come before QUIT (UIDL,
// "UIDL <n>", "TOP <n> 0"): nothing that reads or deletes a message.
bool DialogueInOrder(const std::string& sent, const std::string& dialogue);

// Defaults, user "fuzz" with password "secret", every log line formatted and written, sockets started.
void StartFuzzProgram(int* argc, char*** argv);

struct FuzzSession {
  SOCKET socket;  // the program's, as App.Sessions[0].Socket
  int own;        // its descriptor, open while App.Sessions[0].Socket is socket
  int server;     // the other end
};
// A session at step 0 on a new socket pair, non-blocking as the program's sockets are.
FuzzSession OpenFuzzSession();

// A socket event, as the layer posts it, through the program's router.
void Deliver(SOCKET socket, int event);
// Everything waiting on fd.
std::string DrainSocket(int fd);
// The input's reads: separated by two 0xFF bytes; any other bytes, NUL included, are read as sent.
std::vector<std::string> SplitReads(const std::string& input);
