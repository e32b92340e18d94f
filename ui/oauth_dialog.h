// An account's OAuth 2.0 settings and its sign-in, in a dialog of their own.
#pragma once
#include "config/settings.h"
#include "win32.h"

// Edits a copy of a; OK puts the copy (a new grant included) back. Returns whether OK closed it.
bool RunOAuthDialog(HWND owner, AccountSettings* a);
