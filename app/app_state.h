// The program-wide state record, its private messages, timers and command ids.
#pragma once
#include "check/secure_channel.h"
#include "config/settings.h"
#include "res/resource.h"
#include "win32.h"

// Private window messages.
#define WM_SOCKET (WM_USER + 1)  // first = socket, second = event (low word) and error (high word)
#define WM_TRAYICON 0x8064       // first = tray identifier, second = the mouse message
#define WM_LOOKUP (WM_USER + 2)  // first = the serial of the check that asked, second = its ServerLookup

// The notification code that the program's own IDM_CHECK_NOW carries (at start, on the timer, on waking up);
// a click on the tray and the menu's Check Now come as menu commands, with 0.
#define CHECK_BY_PROGRAM 2
#define CHECK_NOW_BY_PROGRAM MAKEWPARAM(IDM_CHECK_NOW, CHECK_BY_PROGRAM)

// Timers of the main window.
#define ID_TIMER_CHECK 1     // periodic check
#define ID_TIMER_DBLCLICK 2  // tells a single click from a double click
#define CLICK_PERIOD_MS 300
#define ID_TIMER_DEADLINE 3  // ends a check that has not reached its result in time
#define CHECK_DEADLINE_MS 60000

// The tray entry's identifier, equal to the idle icon's resource number.
#define TRAY_ID IDI_IDLE
// PasswordUnreadable while the keyring that holds the protection key is locked (1: the key is lost).
#define PASSWORD_KEYRING_LOCKED 2

struct AppState {
  HINSTANCE instance;         // resources and dialogs; set by the entry
  HWND MainWindow;            // hidden main window; set once its creation returns
  HMENU TrayMenu;             // the tray popup; loaded by OnCreate, never destroyed
  int ModalBusy;              // 1 while Settings, About or a network error box is open (ui/, report/)
  int SessionStep;            // POP3 dialogue step (check/)
  SOCKET SessionSocket;       // socket of the open session, INVALID_SOCKET when none (check/)
  SecureChannel Channel;      // TLS on the session socket while Channel.Open (check/)
  int StartTlsPending;        // 1 while STLS waits for its reply (check/)
  int JudgingCertificate;     // 1 while the user is asked whether to trust the server's certificate (check/)
  int SocketsReady;           // 1 after the socket library started (app/)
  UINT_PTR CheckTimer;        // id of ID_TIMER_CHECK while it runs, else 0 (app/, ui/)
  UINT_PTR ClickTimer;        // id of ID_TIMER_DBLCLICK while it runs, else 0 (ui/)
  int MinInterval;            // smallest check interval, minutes
  int CheckPeriodMs;          // period of ID_TIMER_CHECK (config/, ui/)
  int LastCount;              // count of the previous completed check (check/)
  int CheckSerial;            // counts the checks started; a late answer names an older one (check/)
  int CheckByUser;            // 1 when the check under way was started by a click or Check Now (app/, check/)
  int Resolving;              // 1 while the check waits for its server name's look-up (check/)
  ADDRINFOA* Addresses;       // the look-up's answer while the session connects, else null (check/)
  ADDRINFOA* Address;         // the one of them being tried now (check/)
  UINT_PTR DeadlineTimer;     // id of ID_TIMER_DEADLINE while a check runs, else 0 (check/)
  int CheckDeadlineMs;        // period of ID_TIMER_DEADLINE; CHECK_DEADLINE_MS (app/)
  char Reply[4096];           // a reply received in part, still without its line end (check/)
  int ReplyLength;            // bytes in Reply (check/)
  int PasswordUnreadable;     // 1 while the stored password cannot be unsealed, PASSWORD_KEYRING_LOCKED while
                              // the keyring that holds its key is locked (config/, ui/, check/)
  Settings settings;          // the configuration in force (config/, ui/)
  NOTIFYICONDATAA TrayEntry;  // the notification-area record, refilled whole for each call (app/)
  char LogFilePath[260];      // activity log; empty when it has no usable place (config/)
};

extern AppState App;

// The command dispatcher's handlers and the socket library's start and stop.
int InitSockets();
void CleanupSockets();
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
