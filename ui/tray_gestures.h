// The check timer and the mouse gestures on the tray icon.
#pragma once
#include "win32.h"

// Handler of WM_TIMER; never takes the message.
bool OnTimer(WPARAM timerId);
// Handler of WM_TRAYICON; takes only the right button for our entry.
bool OnTrayNotify(WPARAM trayId, LPARAM mouseMessage);
