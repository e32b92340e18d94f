// Start and end of the layer's application object; the close signals.
#pragma once
#include "internal.h"

namespace layer {

void InitApplication(int& argc, char** argv);
void ShutdownApplication();
HINSTANCE ModuleInstance();
// SIGTERM, SIGINT and SIGHUP become WM_CLOSE for the top-level windows.
void InstallCloseSignals();

}  // namespace layer
