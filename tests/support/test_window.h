// A top-level window of the tests' own, with the window procedure the test gives.
#pragma once
#include "win32.h"

// Registers the class on first use (a second registration is refused and does no harm).
inline HWND CreateTestWindow(const char* className, WNDPROC proc) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}
