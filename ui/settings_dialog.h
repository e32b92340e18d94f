// The Settings dialog: every setting edited, tried out and stored.
#pragma once

// Handler of IDM_SETTINGS; a check follows when OK changed the server settings.
void OnSettingsCommand();
