// The Program Options dialog: parameters, start-up directory and window state of the user's program.
#pragma once
#include "win32.h"

// Runs dialog 103 modally; its OK writes ProgramCmdLine, ProgramDir and ProgramOptions in memory.
void RunProgramOptionsDialog(HWND owner);
