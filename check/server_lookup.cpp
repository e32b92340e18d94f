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

static void ConnectWith(Session* s, struct addrinfo* answer) {
  s->Addresses = answer;
  s->Address = answer;
  ConnectServerAddress(s);
}

// Whether any session still connects, talks or waits for its look-up.
static bool AnySessionBusy() {
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Socket != INVALID_SOCKET || App.Sessions[i].Resolving) return true;
  return false;
}

static void FailLookup(Session* s, int error) {
  WSASetLastError(error);
  FailCheck(s, "Can't resolve host address");
  // The next check starts the library again; never under another session's feet, which it would close.
  if (!AnySessionBusy()) CleanupSockets();
}

int IsNumericAddress(const char* name) {
  struct addrinfo* numeric = NULL;
  if (Resolve(name, AI_NUMERICHOST, &numeric) != 0) return 0;
  freeaddrinfo(numeric);
  return 1;
}

void ServerHostName(const Session* s, char* name, size_t size) {
  const char* address = AccountOf(s).POPAddress;
  size_t length = strlen(address);
  // An IPv6 address may come in brackets, as in a URL.
  if (length >= 2 && address[0] == '[' && address[length - 1] == ']') {
    snprintf(name, size, "%.*s", static_cast<int>(length - 2), address + 1);
  } else {
    snprintf(name, size, "%s", address);
  }
}

void LookUpServer(Session* s) {
  ServerLookup* lookup = new ServerLookup();
  lookup->window = App.MainWindow;
  lookup->serial = s->Serial;
  ServerHostName(s, lookup->name, sizeof lookup->name);

  struct addrinfo* numeric = NULL;
  if (Resolve(lookup->name, AI_NUMERICHOST, &numeric) == 0) {
    delete lookup;
    ConnectWith(s, numeric);
    return;
  }
  s->Resolving = 1;
  HANDLE thread = CreateThread(NULL, 0, LookUpOnThread, lookup, 0, NULL);
  if (!thread) {
    delete lookup;
    FailLookup(s, WSAENOBUFS);
    return;
  }
  CloseHandle(thread);
}

// The session whose check the serial names, while it still waits for its look-up.
static Session* SessionAwaiting(int serial) {
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Resolving && App.Sessions[i].Serial == serial) return &App.Sessions[i];
  return NULL;
}

bool OnLookup(WPARAM serial, LPARAM parameter) {
  ServerLookup* lookup = reinterpret_cast<ServerLookup*>(parameter);
  struct addrinfo* answer = lookup->answer;
  int error = lookup->error;
  delete lookup;
  // The answer of a check that is over (ended by the deadline, Exit or a newer check) is dropped.
  Session* s = SessionAwaiting(static_cast<int>(serial));
  if (!s) {
    if (answer) freeaddrinfo(answer);
    return true;
  }
  s->Resolving = 0;
  if (error != 0) {
    FailLookup(s, error);
    return true;
  }
  ConnectWith(s, answer);
  return true;
}
