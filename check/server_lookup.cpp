// LookUpServer and OnLookup: the server's addresses, found without ever blocking the loop.
#include "check/server_lookup.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"

// Owned by the look-up's thread until it posts the answer, then by OnLookup.
struct ServerLookup {
  HWND window;
  int serial;
  char name[256];
  struct addrinfo* answer;
  int error;
};

static int Resolve(const char* name, int flags, struct addrinfo** answer) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return getaddrinfo(name, NULL, &hints, answer);
}

static DWORD WINAPI LookUpOnThread(LPVOID parameter) {
  ServerLookup* lookup = static_cast<ServerLookup*>(parameter);
  lookup->error = Resolve(lookup->name, 0, &lookup->answer);
  if (!PostMessageA(lookup->window, WM_LOOKUP, static_cast<WPARAM>(lookup->serial), reinterpret_cast<LPARAM>(lookup))) {
    if (lookup->answer) freeaddrinfo(lookup->answer);
    delete lookup;
  }
  return 0;
}

static void ConnectWith(struct addrinfo* answer) {
  App.Addresses = answer;
  App.Address = answer;
  ConnectServerAddress();
}

static void FailLookup(int error) {
  WSASetLastError(error);
  FailCheck("Can't resolve host address");
  CleanupSockets();  // the next check starts the library again
}

int IsNumericAddress(const char* name) {
  struct addrinfo* numeric = NULL;
  if (Resolve(name, AI_NUMERICHOST, &numeric) != 0) return 0;
  freeaddrinfo(numeric);
  return 1;
}

void ServerHostName(char* name, size_t size) {
  const char* address = App.settings.POPAddress;
  size_t length = strlen(address);
  // An IPv6 address may come in brackets, as in a URL.
  if (length >= 2 && address[0] == '[' && address[length - 1] == ']') {
    snprintf(name, size, "%.*s", static_cast<int>(length - 2), address + 1);
  } else {
    snprintf(name, size, "%s", address);
  }
}

void LookUpServer() {
  ServerLookup* lookup = new ServerLookup();
  lookup->window = App.MainWindow;
  lookup->serial = App.CheckSerial;
  ServerHostName(lookup->name, sizeof lookup->name);

  struct addrinfo* numeric = NULL;
  if (Resolve(lookup->name, AI_NUMERICHOST, &numeric) == 0) {
    delete lookup;
    ConnectWith(numeric);
    return;
  }
  App.Resolving = 1;
  HANDLE thread = CreateThread(NULL, 0, LookUpOnThread, lookup, 0, NULL);
  if (!thread) {
    delete lookup;
    FailLookup(WSAENOBUFS);
    return;
  }
  CloseHandle(thread);
}

bool OnLookup(WPARAM serial, LPARAM parameter) {
  ServerLookup* lookup = reinterpret_cast<ServerLookup*>(parameter);
  struct addrinfo* answer = lookup->answer;
  int error = lookup->error;
  delete lookup;
  // The answer of a check that is over (ended by the deadline, Exit or a newer check) is dropped.
  if (!App.Resolving || static_cast<int>(serial) != App.CheckSerial) {
    if (answer) freeaddrinfo(answer);
    return true;
  }
  App.Resolving = 0;
  if (error != 0) {
    FailLookup(error);
    return true;
  }
  ConnectWith(answer);
  return true;
}
