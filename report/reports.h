// Network and launch error reports, and the program launch.
#pragma once

// Logs the failed step with the socket library's last error, shows a box when wanted,
// and turns the face red with the error as tip.
void ReportNetError(const char* what);
// The same for a failure that carries its own text (a server's refusal): logged, boxed when
// wanted, one box at a time, and the face red with the text on one line as tip.
void ReportCheckError(const char* text);
// The text for a shell's launch error code.
const char* LaunchErrorText(int code);
// Shows the launch error in a box, or logs it when showBox is 0.
void ReportLaunchError(int code, int showBox);
// Opens ProgramFile with its parameters, directory and window state.
void LaunchProgram(int showBox);
// Handler of IDM_RUN_PROGRAM.
void OnRunProgram();
