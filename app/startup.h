// The steps of start-up, in the order the entry takes them.
#pragma once
#include "win32.h"

// Step 2: the program-wide state at its start values, settings at their defaults.
void SetDefaults(HINSTANCE instance);
// Step 4: the hidden main window's class.
void RegisterMainWindowClass(HINSTANCE instance);
// Steps 7 and 8: the hidden main window (OnCreate runs inside), never shown.
void CreateMainWindow(HINSTANCE instance);
// Steps 9 and 10: the idle face in the notification area and the check timer.
void ShowIdleFaceAndStartTimer();
