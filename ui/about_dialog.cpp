// The About dialog: the program's name and version, and three contact links opened by the shell.
#include "ui/about_dialog.h"

#include "app/app_state.h"
#include "report/reports.h"
#include "ui/busy_dialog.h"

// Each label shows its string, and a click opens the same string.
static const int kLinkIds[3] = {IDC_ABOUT_EMAIL, IDC_ABOUT_HOMEPAGE, IDC_ABOUT_WEBSITE};
static const char* const kLinks[3] = {
    "mailto:author@example.com",
    "https://www.example.org/~author/",
    "https://www.example.com/",
};

// Live from the dialog's initialisation to its destruction.
static HFONT LinkFont;
static HBRUSH LinkBrush;

static int LinkIndex(int id) {
  for (int i = 0; i < 3; ++i)
    if (kLinkIds[i] == id) return i;
  return -1;
}

static void OnAboutInit(HWND hDlg) {
  LinkFont = CreateFontA(12, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  LinkBrush = CreateSolidBrush(GetSysColor(COLOR_MENU));
  for (int i = 0; i < 3; ++i) {
    SendDlgItemMessageA(hDlg, kLinkIds[i], WM_SETFONT, reinterpret_cast<WPARAM>(LinkFont), FALSE);
    SetDlgItemTextA(hDlg, kLinkIds[i], kLinks[i]);
  }
}

// Blue on the menu colour for the links; every other static keeps the default colours.
static INT_PTR OnAboutCtlColorStatic(HWND hDlg, HDC dc, HWND control) {
  for (int id : kLinkIds) {
    if (GetDlgItem(hDlg, id) == control) {
      SetTextColor(dc, RGB(0, 0, 255));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<INT_PTR>(LinkBrush);
    }
  }
  return FALSE;
}

static void OpenLink(HWND hDlg, int index) {
  INT_PTR result =
      reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, kLinks[index], nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) ReportLaunchError(static_cast<int>(result), 1);
  EndDialog(hDlg, IDOK);
}

static INT_PTR OnAboutCommandMessage(HWND hDlg, WPARAM wParam) {
  if (HIWORD(wParam) != 0) return FALSE;
  int id = LOWORD(wParam);
  if (id == IDOK) {
    EndDialog(hDlg, IDOK);
    return TRUE;
  }
  // Escape arrives as Cancel; it closes the box as users expect of every dialog.
  if (id == IDCANCEL) {
    EndDialog(hDlg, IDCANCEL);
    return TRUE;
  }
  int index = LinkIndex(id);
  if (index < 0) return FALSE;
  OpenLink(hDlg, index);
  return TRUE;
}

static INT_PTR CALLBACK AboutProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnAboutInit(hDlg);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return OnAboutCtlColorStatic(hDlg, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
      return OnAboutCommandMessage(hDlg, wParam);
    case WM_CLOSE:
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      DeleteObject(LinkBrush);
      DeleteObject(LinkFont);
      LinkBrush = nullptr;
      LinkFont = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void OnAboutCommand() {
  RunBusyDialog(IDD_ABOUT, AboutProc);
}
