// The About dialog with its contact links.
#pragma once

// Handler of IDM_ABOUT.
void OnAboutCommand();
