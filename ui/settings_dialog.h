// The Settings dialog: every setting edited, tried out and stored.
#pragma once

// Handler of IDM_SETTINGS.
void OnSettingsCommand();
