// The Settings and About commands' shared way of opening their dialog.
#pragma once
#include "win32.h"

// Ignored while a dialog or network error box is open (ModalBusy) or a POP3 dialogue is under way
// (SessionStep not 0); otherwise runs the dialog modally, owned by the main window, with ModalBusy set.
void RunBusyDialog(int templateId, DLGPROC proc);
