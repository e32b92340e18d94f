// The program-wide state record, its private messages, timers and command ids.
#pragma once
#include "check/session.h"
#include "config/settings.h"
#include "res/resource.h"
#include "win32.h"

// Private window messages.
#define WM_SOCKET (WM_USER + 1)  // first = socket, second = event (low word) and error (high word)
#define WM_TRAYICON 0x8064       // first = tray identifier, second = the mouse message
#define WM_LOOKUP (WM_USER + 2)  // first = the serial of the session's check that asked, second = its ServerLookup
#define WM_NETWORKCHANGE (WM_USER + 3)  // posted by the wait on NotifyAddrChange's event
#define WM_FIRST_START (WM_USER + 4)  // posted once at start when no account names a server
#define WM_TOKEN (WM_APP + 1)  // second = the TokenRequest its thread answered (check/oauth_token.h)
#define WM_SIGNIN_SOCKET (WM_APP + 2)  // the sign-in's loopback listener and its connection, as WM_SOCKET

// The notification code that the program's own IDM_CHECK_NOW carries (at start, on the timer, on waking up);
// a click on the tray and the menu's Check Now come as menu commands, with 0.
#define CHECK_BY_PROGRAM 2
#define CHECK_NOW_BY_PROGRAM MAKEWPARAM(IDM_CHECK_NOW, CHECK_BY_PROGRAM)

// Timers of the main window.
#define ID_TIMER_CHECK 1     // periodic check
#define ID_TIMER_DBLCLICK 2  // tells a single click from a double click
#define CLICK_PERIOD_MS 300
#define ID_TIMER_DEADLINE 3  // ends a check that has not reached its result in time: the first
                             // account's; account i has ID_TIMER_DEADLINE + i
#define CHECK_DEADLINE_MS 60000
#define ID_TIMER_NETWORK (ID_TIMER_DEADLINE + MAX_ACCOUNTS)  // a check once the way out has been quiet this long
#define NETWORK_QUIET_MS 2000
#define ID_TIMER_RETRY (ID_TIMER_NETWORK + 1)  // the next attempt after a failure that may pass: the first
                                               // account's; account i has ID_TIMER_RETRY + i
#define ID_TIMER_FIRST_FREE (ID_TIMER_RETRY + MAX_ACCOUNTS)
#define ID_TIMER_IDLE ID_TIMER_FIRST_FREE  // re-issues an IMAP account's IDLE: account i has ID_TIMER_IDLE + i
#define IDLE_PERIOD_MS (29 * 60 * 1000)     // within the 30 minutes a server may keep an idle client
#define ID_TIMER_RECONNECT (ID_TIMER_IDLE + MAX_ACCOUNTS)  // reconnects an account that was idling, + i
#define ID_TIMER_SIGNIN (ID_TIMER_RECONNECT + MAX_ACCOUNTS)  // ends a sign-in that waits too long
#define SIGNIN_WAIT_MS (5 * 60 * 1000)
#define ID_TIMER_SIGNIN_POLL (ID_TIMER_SIGNIN + 1)  // the device flow's next poll
#define WM_SIGNIN_DONE (WM_APP + 3)  // to the dialog that started a sign-in: it ended (check/oauth_signin.h)

// The most new messages the tray menu's New Mail lists.
#define RECENT_MAIL_LIMIT 10

// The tray entry's identifier, equal to the idle icon's resource number.
#define TRAY_ID IDI_IDLE

struct AppState {
  HINSTANCE instance;         // resources and dialogs; set by the entry
  HWND MainWindow;            // hidden main window; set once its creation returns
  HMENU TrayMenu;             // the tray popup; loaded by OnCreate, never destroyed
  int ModalBusy;              // 1 while Settings, About or a network error box is open (ui/, report/)
  int SocketsReady;           // 1 after the socket library started (app/)
  UINT_PTR CheckTimer;        // id of ID_TIMER_CHECK while it runs, else 0 (app/, ui/)
  UINT_PTR ClickTimer;        // id of ID_TIMER_DBLCLICK while it runs, else 0 (ui/)
  int MinInterval;            // smallest check interval, minutes
  int CheckPeriodMs;          // period of ID_TIMER_CHECK (config/, ui/)
  int CheckSerial;            // counts the checks started, over all sessions (check/)
  int CheckByUser;            // 1 when the round under way was started by a click or Check Now (app/, check/)
  RoundAlerts Alerts;         // the alerts the round under way owes so far (check/)
  int CheckDeadlineMs;        // period of ID_TIMER_DEADLINE; CHECK_DEADLINE_MS (app/)
  Settings settings;          // the global configuration in force (config/, ui/)
  int AccountCount;           // accounts in Accounts, 1 or more (config/, ui/)
  AccountSettings Accounts[MAX_ACCOUNTS];  // each mailbox's settings in force (config/, ui/)
  Session Sessions[MAX_ACCOUNTS];          // each account's check, same index (check/)
  NOTIFYICONDATAA TrayEntry;  // the notification-area record, refilled whole for each call (app/)
  char LogFilePath[260];      // activity log; empty when it has no usable place (config/)
  char RecentMail[RECENT_MAIL_LIMIT][80];  // the new messages of this run, "Sender: Subject", newest first (check/)
  int RecentMailCount;        // entries in RecentMail (check/)
  OVERLAPPED NetworkChange;   // NotifyAddrChange's wait; its event is set at the next change (app/)
  HANDLE NetworkWait;         // the wait on NetworkChange's event that posts WM_NETWORKCHANGE, or null (app/)
  int HaveDefaultRoute;       // 1 while the machine has a default route (app/)
  MIB_IPFORWARDROW DefaultRoute;  // the one last seen, while HaveDefaultRoute (app/)
  UINT_PTR NetworkQuietTimer; // id of ID_TIMER_NETWORK while the way out settles, else 0 (app/)
  int NetworkQuietMs;         // period of ID_TIMER_NETWORK; NETWORK_QUIET_MS (app/)
  HANDLE InstanceMutex;       // the per-user mutex this copy holds, kept to the end (app/)
  UINT CheckNowMessage;       // registered: a second start asks for a check; 0 if it could not be had (app/)
  UINT TaskbarCreatedMessage; // registered: the shell's notification area was (re)made (app/)
};

extern AppState App;

// The command dispatcher's handlers and the socket library's start and stop.
int InitSockets();
void CleanupSockets();
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
