// The Program Options dialog: parameters, start-up directory and window state of the user's program.
#include "ui/program_options_dialog.h"

#include "app/app_state.h"

static void OnProgramOptionsInit(HWND hDlg) {
  const Settings& s = App.settings;
  SetDlgItemTextA(hDlg, IDC_PO_PROGRAM, s.ProgramFile);
  SetDlgItemTextA(hDlg, IDC_PO_CMDLINE, s.ProgramCmdLine);
  SetDlgItemTextA(hDlg, IDC_PO_DIRECTORY, s.ProgramDir);
  SendDlgItemMessageA(hDlg, IDC_PO_CMDLINE, EM_LIMITTEXT, 1024, 0);
  SendDlgItemMessageA(hDlg, IDC_PO_DIRECTORY, EM_LIMITTEXT, 260, 0);
  // One call per button rather than CheckRadioButton: a value outside 1..3 must check
  // none of them, not whichever control happens to carry id 1011 + value.
  CheckDlgButton(hDlg, IDC_PO_NORMAL, s.ProgramOptions == SW_SHOWNORMAL ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_PO_MINIMIZED, s.ProgramOptions == SW_SHOWMINIMIZED ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_PO_MAXIMIZED, s.ProgramOptions == SW_SHOWMAXIMIZED ? BST_CHECKED : BST_UNCHECKED);
}

static void OnProgramOptionsOK(HWND hDlg) {
  Settings& s = App.settings;
  GetDlgItemTextA(hDlg, IDC_PO_CMDLINE, s.ProgramCmdLine, sizeof s.ProgramCmdLine);
  GetDlgItemTextA(hDlg, IDC_PO_DIRECTORY, s.ProgramDir, sizeof s.ProgramDir);
  if (IsDlgButtonChecked(hDlg, IDC_PO_NORMAL) == BST_CHECKED)
    s.ProgramOptions = SW_SHOWNORMAL;
  else if (IsDlgButtonChecked(hDlg, IDC_PO_MINIMIZED) == BST_CHECKED)
    s.ProgramOptions = SW_SHOWMINIMIZED;
  else if (IsDlgButtonChecked(hDlg, IDC_PO_MAXIMIZED) == BST_CHECKED)
    s.ProgramOptions = SW_SHOWMAXIMIZED;
  EndDialog(hDlg, IDOK);
}

static INT_PTR CALLBACK ProgramOptionsProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      OnProgramOptionsInit(hDlg);
      return TRUE;  // the dialog manager focuses the first tab stop, 1011
    case WM_COMMAND:
      if (wParam == IDOK) {
        OnProgramOptionsOK(hDlg);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void RunProgramOptionsDialog(HWND owner) {
  DialogBoxParamA(App.instance, MAKEINTRESOURCEA(IDD_PROGRAM_OPTIONS), owner, ProgramOptionsProc, 0);
}
