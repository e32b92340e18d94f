// post_registered.exe NAME: broadcasts the registered message NAME to every top-level window, as
// a shell that starts broadcasts "TaskbarCreated". Built by the Windows build for tests/wine.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  UINT message = RegisterWindowMessageA(argv[1]);
  return message != 0 && PostMessageA(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
}
