// The process entry: sets up the layer and runs the program's WinMain.
#include "process/application.h"
#include "win32.h"

// Before main and before the program's other static set-up, so that a close signal at any moment
// from main on takes the program's own way out.
__attribute__((constructor(101))) static void InstallCloseSignalsFirst() { layer::InstallCloseSignals(); }

int main(int argc, char** argv) {
  layer::DisableCoreDumps();
  layer::InitApplication(argc, argv);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  layer::ShutdownApplication();
  return code;
}
