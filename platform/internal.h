// Shared by the layer's own files: window objects behind handles, modal scopes,
// the console stand-ins and text conversion. Never included by the program.
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "win32_decls.h"

namespace layer {

using namespace w32;

// Everything a window handle can name (top-level windows, dialogs, controls)
// derives from this; handles are the objects' addresses, checked against a registry.
struct WindowObject {
  WindowObject();
  virtual ~WindowObject();
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;

  // Delivers one message synchronously (SendMessageA, DispatchMessageA).
  virtual LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL Enable(BOOL enable);
  virtual BOOL IsEnabled() const;
  virtual BOOL Show(int cmdShow);
  virtual BOOL Destroy();
  // The Qt widget behind it, if any (dialog owners, foreground).
  virtual class QWidget* Widget() const { return nullptr; }

  HWND Handle() { return reinterpret_cast<HWND>(this); }
};

WindowObject* FromHandle(HWND hwnd);  // nullptr for stale or foreign handles

// While a nested loop (message box, dialog, menu) runs, its scope is on a stack;
// PostQuitMessage ends every open one, as WM_QUIT ends Win32's modal loops.
class ModalScope {
 public:
  explicit ModalScope(std::function<void()> end);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};
bool QuitPosted();
// Keeps run for the event loop once the last open nested loop has ended; false (run dropped) when none is open.
bool AfterModalLoops(std::function<void()> run);

// True when the desktop shows a notification area; otherwise the console stands in.
bool HasNotificationArea();
// False where no notification area can ever appear (the offscreen platform).
bool NotificationAreaCanAppear();
// The environment the program was started with, kept before the layer sets anything for Qt;
// launched programs get it. StartEnvironment is NULL-terminated (the process's own until kept).
void KeepStartEnvironment();
std::vector<char*> StartEnvironment();

// One line on standard output, flushed at once.
void ConsoleLine(const std::string& line);
// The text with every line end turned into a blank, for a console line.
std::string OneLine(const char* text);

// Text conversion: the program's 8-bit texts are UTF-8 on Linux.
QString FromAnsi(const char* text);
QString FromAnsi(const char* text, size_t length);
std::string ToAnsi(const QString& text);
// Copies at most capacity-1 bytes and a terminator, never cutting a UTF-8 sequence;
// returns the bytes copied without the terminator.
size_t CopyAnsi(char* dest, size_t capacity, const std::string& text);

// Records of what tests observe (see testing.h).
void RecordPlayedSound(const std::string& name);

}  // namespace layer
