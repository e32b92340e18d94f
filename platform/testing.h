// Seams for the tests: never used by the program itself.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
namespace w32 {
struct HWND__;
}

namespace platform_testing {

// Creates the application object the layer runs on (offscreen when there is no display).
void Init(int& argc, char** argv);

// Ends the application object (before a test's private X server goes).
void Shutdown();

// Runs a nested loop that dispatches posted messages until done() or the timeout; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Dispatches posted messages for the given time.
void Pump(int ms);

// Replaces every message box: gets caption and text, returns the button pressed.
// The hook may itself pump messages, as a real box does while it is open. nullptr restores.
using BoxHook = std::function<int(const std::string& caption, const std::string& text)>;
void SetMessageBoxHook(BoxHook hook);

// What the notification area shows now.
struct TraySnapshot {
  bool present = false;
  int icon = 0;  // resource number of the shown image, 0 when none
  std::string tip;
  bool inArea = false;  // shown in a notification area, not on the console
};
TraySnapshot Tray();

// Every balloon (NIF_INFO) the tray was asked to show, oldest first.
struct BalloonShown {
  std::string title;
  std::string text;
};
std::vector<BalloonShown> Balloons();
void ClearBalloons();

// Every file name PlaySoundA was asked to play, oldest first.
std::vector<std::string> PlayedSounds();
void ClearPlayedSounds();

// Registry root for the store (default: $XDG_CONFIG_HOME/Tindrell/registry, resolved per call).
std::string RegistryRoot();

// Runs between the temporary value file's fsync and its rename (to simulate a crash there).
void SetRegistryWriteHook(std::function<void()> hook);

// The innermost dialog DialogBoxParamA has open, nullptr when none.
w32::HWND__* ActiveDialog();
// The Qt widget behind a dialog or control handle, to drive it with QTest; nullptr for others.
QWidget* WidgetOf(w32::HWND__* hwnd);

// What GetOpenFileNameA would show, translated for Qt.
struct FileDialogRequest {
  w32::HWND__* owner = nullptr;
  QWidget* ownerWidget = nullptr;  // the widget the dialog is owned by, nullptr for none
  std::string title;
  std::vector<std::string> nameFilters;  // "WAV Files (*.wav)", in the given order
  int selectedFilter = 0;                // index into nameFilters
  std::string directory;                 // the folder it opens in, empty for the current one
  std::string fileName;                  // the name it starts with
  size_t capacity = 0;                   // nMaxFile: bytes for the path and its terminator
  unsigned long flags = 0;               // OFN_*
};
// Answers every open-file dialog instead of a user: true and the chosen path for OK,
// false for Cancel. The layer then treats the answer as the real dialog's. nullptr restores.
using FileDialogHook = std::function<bool(const FileDialogRequest& request, std::string* chosen)>;
void SetFileDialogHook(FileDialogHook hook);

// Answers getaddrinfo's look-ups of names (not of numeric addresses) instead of the name service,
// on the thread that asks: false for "no such name", else the numeric addresses of the answer.
// The hook may block, as a name service that never answers does. nullptr restores.
using ResolverHook = std::function<bool(const std::string& name, std::vector<std::string>* addresses)>;
void SetResolverHook(ResolverHook hook);

// The system descriptor behind an open socket, -1 for none: the tests read its options.
int SocketDescriptor(uintptr_t socket);

// Resets the window manager between tests: windows, timers, queue, quit flag.
void ResetWindows();

// Drops the network watch (and its bus connection): the next NotifyAddrChange makes a new one, in the
// calling thread's network namespace and on the system bus the environment names then.
void ForgetNetworkWatch();

}  // namespace platform_testing
