// The tray menu's New Mail: the new messages of this run, chosen like a double click.
#pragma once
#include "win32.h"

// Fills New Mail with App.RecentMail, newest first, and greys it when there are none.
void FillNewMailMenu();
// Whether the command is one of New Mail's items.
bool IsNewMailCommand(WORD command);
