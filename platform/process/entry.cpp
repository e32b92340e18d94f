// The process entry: sets up the layer and runs the program's WinMain.
#include "process/application.h"
#include "win32.h"

int main(int argc, char** argv) {
  // First of all, so that a close signal at any moment from here on takes the program's own way out.
  layer::InstallCloseSignals();
  layer::DisableCoreDumps();
  layer::InitApplication(argc, argv);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  layer::ShutdownApplication();
  return code;
}
