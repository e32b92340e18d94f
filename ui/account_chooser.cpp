// The account chooser of the Settings dialog: which account's server fields are shown, Add and Remove.
#include "ui/account_chooser.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/oauth_refresh.h"
#include "ui/oauth_dialog.h"

namespace {

// The dialog's copy: the accounts as edited, and where each came from (-1 for an added one).
struct EditedAccounts {
  AccountSettings Accounts[MAX_ACCOUNTS];
  int Origin[MAX_ACCOUNTS];
  int Count;
  int Shown;
};

EditedAccounts Edited;

void FillChooser(HWND hDlg) {
  SendDlgItemMessageA(hDlg, IDC_ACCOUNT, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < Edited.Count; ++i) {
    char name[sizeof Edited.Accounts[0].Name];
    AccountName(&Edited.Accounts[i], name, sizeof name);
    SendDlgItemMessageA(hDlg, IDC_ACCOUNT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  SendDlgItemMessageA(hDlg, IDC_ACCOUNT, CB_SETCURSEL, static_cast<WPARAM>(Edited.Shown), 0);
  EnableWindow(GetDlgItem(hDlg, IDC_ADDACCOUNT), Edited.Count < MAX_ACCOUNTS);
  EnableWindow(GetDlgItem(hDlg, IDC_REMOVEACCOUNT), Edited.Count > 1);
}

// The pin's first 16 hex digits in groups of four, enough to tell certificates apart; none: empty, Forget greyed.
void ShowPin(HWND hDlg) {
  const char* pin = Edited.Accounts[Edited.Shown].CertificatePin;
  char shown[20] = "";
  for (int i = 0, n = 0; i < 16 && pin[i] != '\0'; ++i) {
    if (i > 0 && i % 4 == 0) shown[n++] = ' ';
    shown[n++] = pin[i];
    shown[n] = '\0';
  }
  SetDlgItemTextA(hDlg, IDC_PINNED, shown);
  EnableWindow(GetDlgItem(hDlg, IDC_FORGETPIN), pin[0] != '\0');
}

void ShowAccount(HWND hDlg) {
  const AccountSettings& a = Edited.Accounts[Edited.Shown];
  char number[16];
  SetDlgItemTextA(hDlg, IDC_ACCOUNTNAME, a.Name);
  SetDlgItemTextA(hDlg, IDC_POPADDRESS, a.POPAddress);
  snprintf(number, sizeof number, "%d", a.Port);
  SetDlgItemTextA(hDlg, IDC_PORT, number);
  SetDlgItemTextA(hDlg, IDC_USER, a.User);
  SetDlgItemTextA(hDlg, IDC_PASSWORD, a.Password);
  SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_SETCURSEL, static_cast<WPARAM>(a.Security), 0);
  SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_SETCURSEL, static_cast<WPARAM>(a.Protocol), 0);
  SendDlgItemMessageA(hDlg, IDC_AUTH, CB_SETCURSEL, static_cast<WPARAM>(a.Auth), 0);
  EnableWindow(GetDlgItem(hDlg, IDC_OAUTHSETTINGS), a.Auth == 1);
  ShowPin(hDlg);
}

// The shown fields into the working copy.
void KeepShownAccount(HWND hDlg) {
  AccountSettings& a = Edited.Accounts[Edited.Shown];
  char number[16];
  GetDlgItemTextA(hDlg, IDC_ACCOUNTNAME, a.Name, sizeof a.Name);
  GetDlgItemTextA(hDlg, IDC_POPADDRESS, a.POPAddress, sizeof a.POPAddress);
  GetDlgItemTextA(hDlg, IDC_USER, a.User, sizeof a.User);
  GetDlgItemTextA(hDlg, IDC_PASSWORD, a.Password, sizeof a.Password);
  GetDlgItemTextA(hDlg, IDC_PORT, number, sizeof number);
  a.Port = DecodeNumber(number);
  int security = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_SECURITY, CB_GETCURSEL, 0, 0));
  a.Security = security == CB_ERR ? SECURITY_NONE : security;
  int protocol = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_PROTOCOL, CB_GETCURSEL, 0, 0));
  a.Protocol = protocol == CB_ERR ? PROTOCOL_POP3 : protocol;
  int auth = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_AUTH, CB_GETCURSEL, 0, 0));
  a.Auth = auth == CB_ERR ? 0 : auth;
}

void Choose(HWND hDlg, int index) {
  Edited.Shown = index;
  FillChooser(hDlg);
  ShowAccount(hDlg);
}

void OnAddAccount(HWND hDlg) {
  if (Edited.Count >= MAX_ACCOUNTS) return;
  KeepShownAccount(hDlg);
  AccountSettings& a = Edited.Accounts[Edited.Count];
  SetDefaultAccount(&a);
  snprintf(a.Name, sizeof a.Name, "Account %d", Edited.Count + 1);
  Edited.Origin[Edited.Count] = -1;
  Choose(hDlg, Edited.Count++);
}

// The shown account goes; the ones after it move down, so the numbers stay dense.
void OnRemoveAccount(HWND hDlg) {
  if (Edited.Count <= 1) return;
  int gone = Edited.Shown;
  for (int i = gone; i + 1 < Edited.Count; ++i) {
    Edited.Accounts[i] = Edited.Accounts[i + 1];
    Edited.Origin[i] = Edited.Origin[i + 1];
  }
  Edited.Count--;
  Choose(hDlg, gone < Edited.Count ? gone : Edited.Count - 1);
}

// Whether an access token got for one still serves the other: the same grant, client and server.
bool SameGrant(const AccountSettings& a, const AccountSettings& b) {
  return a.Auth == 1 && b.Auth == 1 && strcmp(a.OAuthRefreshToken, b.OAuthRefreshToken) == 0 &&
         strcmp(a.OAuthClientId, b.OAuthClientId) == 0 && strcmp(a.OAuthTokenUrl, b.OAuthTokenUrl) == 0 &&
         strcmp(a.OAuthScope, b.OAuthScope) == 0;
}

}  // namespace

void InitAccountChooser(HWND hDlg) {
  memset(&Edited, 0, sizeof Edited);
  Edited.Count = App.AccountCount;
  for (int i = 0; i < Edited.Count; ++i) {
    Edited.Accounts[i] = App.Accounts[i];
    Edited.Origin[i] = i;
  }
  SendDlgItemMessageA(hDlg, IDC_ACCOUNTNAME, EM_LIMITTEXT, sizeof Edited.Accounts[0].Name - 1, 0);
  SendDlgItemMessageA(hDlg, IDC_AUTH, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Password"));
  SendDlgItemMessageA(hDlg, IDC_AUTH, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("OAuth 2.0"));
  Choose(hDlg, 0);
}

bool OnAccountCommand(HWND hDlg, int id, int code) {
  switch (id) {
    case IDC_ACCOUNT: {
      if (code != CBN_SELCHANGE) return false;
      int chosen = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_ACCOUNT, CB_GETCURSEL, 0, 0));
      if (chosen == CB_ERR || chosen == Edited.Shown) return true;
      KeepShownAccount(hDlg);
      Choose(hDlg, chosen);
      return true;
    }
    case IDC_ACCOUNTNAME: {
      if (code != EN_CHANGE) return false;
      // The chooser names the account as it is being named.
      AccountSettings& a = Edited.Accounts[Edited.Shown];
      GetDlgItemTextA(hDlg, IDC_ACCOUNTNAME, a.Name, sizeof a.Name);
      FillChooser(hDlg);
      return true;
    }
    case IDC_AUTH:
      if (code != CBN_SELCHANGE) return false;
      KeepShownAccount(hDlg);
      EnableWindow(GetDlgItem(hDlg, IDC_OAUTHSETTINGS), Edited.Accounts[Edited.Shown].Auth == 1);
      return true;
    case IDC_OAUTHSETTINGS:
      if (code == BN_CLICKED) {
        KeepShownAccount(hDlg);
        RunOAuthDialog(hDlg, &Edited.Accounts[Edited.Shown]);
      }
      return true;
    case IDC_ADDACCOUNT:
      if (code == BN_CLICKED) OnAddAccount(hDlg);
      return true;
    case IDC_REMOVEACCOUNT:
      if (code == BN_CLICKED) OnRemoveAccount(hDlg);
      return true;
    case IDC_FORGETPIN:
      // In the working copy only: OK stores it, and the next check asks about the certificate again.
      if (code != BN_CLICKED) return true;
      Edited.Accounts[Edited.Shown].CertificatePin[0] = '\0';
      ShowPin(hDlg);
      return true;
    default:
      return false;
  }
}

bool EditedAccountsValid(HWND hDlg) {
  KeepShownAccount(hDlg);
  for (int i = 0; i < Edited.Count; ++i) {
    int port = Edited.Accounts[i].Port;
    if (port >= 1 && port <= 65535) continue;
    Choose(hDlg, i);
    MessageBoxA(hDlg, "The port must be a number from 1 to 65535.", "Tindrell Settings", MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

void TakeEditedAccounts(HWND hDlg) {
  KeepShownAccount(hDlg);
  bool moved = Edited.Count < App.AccountCount;
  for (int i = 0; i < Edited.Count; ++i) moved = moved || (Edited.Origin[i] >= 0 && Edited.Origin[i] != i);
  // No session may go on with an account that moved (the dialog's OK then checks the accounts anew).
  if (moved) EndAllSessions();
  Session kept[MAX_ACCOUNTS];
  memcpy(kept, App.Sessions, sizeof kept);
  for (int i = 0; i < Edited.Count; ++i) {
    // Origins only grow with i: the account it came from is still the one in force.
    bool sameGrant = Edited.Origin[i] >= 0 && SameGrant(App.Accounts[Edited.Origin[i]], Edited.Accounts[i]);
    App.Accounts[i] = Edited.Accounts[i];
    ResetSession(&App.Sessions[i], i);
    if (sameGrant) KeepAccessToken(&App.Sessions[i], &kept[Edited.Origin[i]]);
    // The account's count so far moves with it: new mail stays new mail by its own last check.
    if (Edited.Origin[i] >= 0) {
      App.Sessions[i].LastCount = kept[Edited.Origin[i]].LastCount;
      App.Sessions[i].Result = kept[Edited.Origin[i]].Result;
      App.Sessions[i].Count = kept[Edited.Origin[i]].Count;
    }
  }
  for (int i = Edited.Count; i < MAX_ACCOUNTS; ++i) {
    SetDefaultAccount(&App.Accounts[i]);
    ResetSession(&App.Sessions[i], i);
  }
  App.AccountCount = Edited.Count;
}
