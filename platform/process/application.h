// Start and end of the layer's application object; the close signals.
#pragma once
#include "internal.h"

namespace layer {

void InitApplication(int& argc, char** argv);
void ShutdownApplication();
HINSTANCE ModuleInstance();
// SIGTERM, SIGINT and SIGHUP become WM_CLOSE for the top-level windows: the handlers first (no Qt
// needed), then the watch that delivers them once the application object exists.
void InstallCloseSignals();
void WatchCloseSignals();
// No core dump of a process that holds the password.
void DisableCoreDumps();

}  // namespace layer
