// Every resource, command and control number of res/tindrell.rc, named once.
// Read by the program (C++), by windres and by tools/rcc: #define lines only.

// Resources
#define IDR_TRAYMENU 103          // menu: the tray popup is its sub-menu 0
#define IDD_SETTINGS 102          // dialog: Settings
#define IDD_PROGRAM_OPTIONS 103   // dialog: Program Options
#define IDD_ABOUT 106             // dialog: About
#define IDD_OAUTH 107             // dialog: an account's OAuth 2.0 settings and its sign-in

// Icons: the tray faces. IDI_NOMAIL must stay IDI_MAIL + 1.
// (IDI_NETERROR, not IDI_ERROR: <windows.h> already names a stock icon IDI_ERROR.)
#define IDI_IDLE 10002            // IconIdle; also the tray entry's identifier
#define IDI_MAIL 10014            // IconMail
#define IDI_NOMAIL 10015          // IconNoMail
#define IDI_NETERROR 10016        // IconError
#define IDI_CHECKING 10017        // IconChecking

// Commands of the tray menu, also posted by the program itself
#define IDM_SETTINGS 40001
#define IDM_EXIT 40002
#define IDM_RUN_PROGRAM 40003
#define IDM_CHECK_NOW 40004
#define IDM_ABOUT 40013
#define IDM_CLOSE_MENU 40015
// The tray menu's New Mail items: its first and the nine after it
#define IDM_NEW_MAIL_FIRST 40020
#define NEW_MAIL_MENU_POSITION 0  // New Mail's place in the tray popup

// Controls without a number of their own (labels, group boxes, frames)
#define IDC_STATIC (-1)

// Settings dialog (IDD_SETTINGS); OK and Cancel are IDOK and IDCANCEL
#define IDC_POPADDRESS 1000       // edit: POPAddress
#define IDC_PORT 1001             // edit, digits only: Port
#define IDC_USER 1002             // edit: User
#define IDC_PASSWORD 1003         // edit, masked: Password
#define IDC_INTERVAL 1004         // edit, digits only: Interval
#define IDC_ERRORMESSAGES 1005    // check box: ErrorMessages
#define IDC_LOGGING 1006          // check box: Logging
#define IDC_PLAYSOUND 1007        // check box: Sound
#define IDC_SOUNDFILE 1008        // edit: SoundFile
#define IDC_BROWSESOUND 1009      // button "...": browse for a WAV file
#define IDC_TESTSOUND 1010        // button ">": play the sound now
#define IDC_RUNPROGRAM 1011       // check box: RunProgram
#define IDC_PROGRAMFILE 1012      // edit: ProgramFile
#define IDC_BROWSEPROGRAM 1013    // button "...": browse for a program
#define IDC_TESTPROGRAM 1014      // button ">": run the program now
#define IDC_PROGRAMOPTIONS 1015   // button "*": Program Options dialog
#define IDC_NOTIFY 1016           // check box: Notify
#define IDC_WHENTOPLAYSOUND 1017  // drop-down list: WhenToPlaySound
#define IDC_WHENTORUNPROGRAM 1018 // drop-down list: WhenToRunProgram
#define IDC_SECURITY 1019         // drop-down list: Security
#define IDC_WHENTONOTIFY 1020     // drop-down list: WhenToNotify
#define IDC_STARTWITHSYSTEM 1021  // check box: StartWithSystem
#define IDC_PROTOCOL 1022         // drop-down list: Protocol
#define IDC_ACCOUNT 1030          // drop-down list: the account whose server fields are shown
#define IDC_ADDACCOUNT 1031       // button "Add": a new account
#define IDC_REMOVEACCOUNT 1032    // button "Remove": the shown account goes
#define IDC_ACCOUNTNAME 1033      // edit: the shown account's Name
#define IDC_FORGETPIN 1040        // button "Forget": the shown account's CertificatePin is cleared
#define IDC_PINNED 1041           // label: the first 16 hex digits of the shown account's CertificatePin
#define IDC_AUTH 1034             // drop-down list: Auth
#define IDC_OAUTHSETTINGS 1035    // button "OAuth...": the OAuth 2.0 dialog of the shown account

// OAuth 2.0 dialog (IDD_OAUTH); OK and Cancel are IDOK and IDCANCEL
#define IDC_OA_PROVIDER 1050      // drop-down list: OAuthProvider, whose presets fill the fields
#define IDC_OA_CLIENTID 1051      // edit: OAuthClientId
#define IDC_OA_CLIENTSECRET 1052  // edit, masked: OAuthClientSecret
#define IDC_OA_AUTHORIZEURL 1053  // edit: OAuthAuthorizeUrl
#define IDC_OA_TOKENURL 1054      // edit: OAuthTokenUrl
#define IDC_OA_DEVICEURL 1055     // edit: OAuthDeviceUrl
#define IDC_OA_SCOPE 1056         // edit: OAuthScope
#define IDC_OA_SIGNIN 1057        // button "Sign in...": through the browser
#define IDC_OA_SIGNINCODE 1058    // button "Sign in with a code...": the device flow
#define IDC_OA_STATUS 1059        // label: whether the account holds a grant, or the sign-in under way

// Program Options dialog (IDD_PROGRAM_OPTIONS); OK and Cancel are IDOK and IDCANCEL
#define IDC_PO_PROGRAM 1010       // edit, read-only: ProgramFile
#define IDC_PO_CMDLINE 1011       // edit: ProgramCmdLine
#define IDC_PO_NORMAL 1012        // radio button: ProgramOptions = 1 (starts the group)
#define IDC_PO_MINIMIZED 1013     // radio button: ProgramOptions = 2
#define IDC_PO_MAXIMIZED 1014     // radio button: ProgramOptions = 3
#define IDC_PO_DIRECTORY 1015     // edit: ProgramDir

// About dialog (IDD_ABOUT); OK is IDOK
#define IDC_ABOUT_EMAIL 1018      // link: the author's e-mail address
#define IDC_ABOUT_HOMEPAGE 1019   // link: the author's home page
#define IDC_ABOUT_WEBSITE 1020    // link: the maker's web site
