// Network and launch error reports, and the program launch.
#pragma once
#include <cstddef>

#include "check/session.h"

// A session's failure with its text: logged, boxed when wanted, one box at a time, and the
// session's result the error, with the text on one line as its tip.
void ReportCheckError(Session* s, const char* text);
// A box's caption for the session: "Tindrell", or "Tindrell - <account>" when there are several.
void FormatBoxCaption(const Session* s, char* caption, size_t capacity);
// The text for a shell's launch error code.
const char* LaunchErrorText(int code);
// Shows the launch error in a box, or logs it when showBox is 0.
void ReportLaunchError(int code, int showBox);
// Opens ProgramFile with its parameters, directory and window state.
void LaunchProgram(int showBox);
// Handler of IDM_RUN_PROGRAM.
void OnRunProgram();
