// The process entry: sets up the layer and runs the program's WinMain.
#include <cstdio>
#include <cstring>

#include "process/application.h"
#include "win32.h"

// Before main and before the program's other static set-up, so that a close signal at any moment
// from main on takes the program's own way out.
__attribute__((constructor(101))) static void InstallCloseSignalsFirst() { layer::InstallCloseSignals(); }

// The two options a newcomer tries first answer and end the process; every other argument is
// ignored, as the program always did.
static bool AnsweredAnOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("tindrell %s\n", TINDRELL_VERSION);
      return true;
    }
    if (strcmp(argv[i], "--help") == 0) {
      printf(
          "Usage: tindrell [--help | --version]\n"
          "Watches a POP3 mailbox from the desktop's notification area; without one it prints a line\n"
          "per event. Right-click the face for Settings, or write the settings store in\n"
          "${XDG_CONFIG_HOME:-~/.config}/Tindrell/registry/ by hand. Other arguments are ignored.\n"
          "See man tindrell.\n");
      return true;
    }
  }
  return false;
}

int main(int argc, char** argv) {
  if (AnsweredAnOption(argc, argv)) return fflush(stdout) == 0 ? 0 : 1;
  layer::DisableCoreDumps();
  layer::InitApplication(argc, argv);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  layer::ShutdownApplication();
  return code;
}
