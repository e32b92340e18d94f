// The timers, the mouse gestures on the tray icon and the wake-up from sleep.
#pragma once
#include "win32.h"

// Handler of WM_TIMER; never takes the message.
bool OnTimer(WPARAM timerId);
// Handler of WM_POWERBROADCAST: a check when the machine has woken up; never takes the message.
bool OnPowerBroadcast(WPARAM event);
// Handler of WM_TRAYICON; takes only the right button for our entry.
bool OnTrayNotify(WPARAM trayId, LPARAM mouseMessage);
