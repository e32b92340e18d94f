// The OAuth 2.0 dialog: provider presets, the client and its addresses, and the two ways to sign in.
#include "ui/oauth_dialog.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/oauth_signin.h"
#include "check/oauth_url.h"
#include "config/oauth_presets.h"

namespace {

// The provider list's entries, by OAuthProvider.
const char* const kProviders[] = {"Other", "Microsoft", "Google"};

// The dialog's copy of the account.
AccountSettings Edited;

const struct {
  int Id;
  size_t Offset;
  size_t Capacity;
  const char* Label;  // for a URL's box; null for other fields
} kFields[] = {
    {IDC_OA_CLIENTID, offsetof(AccountSettings, OAuthClientId), sizeof Edited.OAuthClientId, nullptr},
    {IDC_OA_CLIENTSECRET, offsetof(AccountSettings, OAuthClientSecret), sizeof Edited.OAuthClientSecret, nullptr},
    {IDC_OA_AUTHORIZEURL, offsetof(AccountSettings, OAuthAuthorizeUrl), sizeof Edited.OAuthAuthorizeUrl,
     "Authorize URL"},
    {IDC_OA_TOKENURL, offsetof(AccountSettings, OAuthTokenUrl), sizeof Edited.OAuthTokenUrl, "Token URL"},
    {IDC_OA_DEVICEURL, offsetof(AccountSettings, OAuthDeviceUrl), sizeof Edited.OAuthDeviceUrl, "Device URL"},
    {IDC_OA_SCOPE, offsetof(AccountSettings, OAuthScope), sizeof Edited.OAuthScope, nullptr},
};

char* FieldOf(size_t offset) { return reinterpret_cast<char*>(&Edited) + offset; }

void ShowFields(HWND hDlg) {
  for (const auto& f : kFields) SetDlgItemTextA(hDlg, f.Id, FieldOf(f.Offset));
}

void KeepFields(HWND hDlg) {
  for (const auto& f : kFields) GetDlgItemTextA(hDlg, f.Id, FieldOf(f.Offset), static_cast<int>(f.Capacity));
  int provider = static_cast<int>(SendDlgItemMessageA(hDlg, IDC_OA_PROVIDER, CB_GETCURSEL, 0, 0));
  Edited.OAuthProvider = provider == CB_ERR ? 0 : provider;
}

void ShowState(HWND hDlg, const char* text) {
  SetDlgItemTextA(hDlg, IDC_OA_STATUS, text ? text : Edited.OAuthRefreshToken[0] ? "Signed in." : "Not signed in.");
  EnableWindow(GetDlgItem(hDlg, IDC_OA_SIGNINCODE), Edited.OAuthDeviceUrl[0] != '\0');
}

// Every address entered holds to the rule; else a box names the one that does not.
bool UrlsAllowed(HWND hDlg) {
  for (const auto& f : kFields) {
    const char* url = FieldOf(f.Offset);
    OAuthUrl parts;
    if (!f.Label || !url[0] || ParseOAuthUrl(url, &parts)) continue;
    char text[256];
    snprintf(text, sizeof text,
             "The %s must be an https:// address (http:// only to this computer: localhost, 127.0.0.1 or ::1).",
             f.Label);
    MessageBoxA(hDlg, text, "OAuth 2.0 Sign-in", MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

void OnProviderChosen(HWND hDlg) {
  KeepFields(hDlg);
  const OAuthPreset* p = OAuthPresetOf(Edited.OAuthProvider);
  if (!p) return;  // Other: the addresses stay as entered
  snprintf(Edited.OAuthAuthorizeUrl, sizeof Edited.OAuthAuthorizeUrl, "%s", p->AuthorizeUrl);
  snprintf(Edited.OAuthTokenUrl, sizeof Edited.OAuthTokenUrl, "%s", p->TokenUrl);
  snprintf(Edited.OAuthDeviceUrl, sizeof Edited.OAuthDeviceUrl, "%s", p->DeviceUrl);
  snprintf(Edited.OAuthScope, sizeof Edited.OAuthScope, "%s", OAuthPresetScope(p, Edited.Protocol));
  ShowFields(hDlg);
  ShowState(hDlg, nullptr);
}

void OnSignIn(HWND hDlg, enum SignInWay way) {
  KeepFields(hDlg);
  if (!UrlsAllowed(hDlg)) return;
  char text[256];
  if (!StartSignIn(hDlg, &Edited, way, text, sizeof text)) {
    MessageBoxA(hDlg, text, "OAuth 2.0 Sign-in", MB_OK | MB_ICONWARNING);
    return;
  }
  ShowState(hDlg, way == SIGNIN_BROWSER ? "Waiting for the sign-in in the browser..." : "Waiting for the code...");
}

void OnSignInDone(HWND hDlg) {
  char token[sizeof Edited.OAuthRefreshToken];
  char text[256];
  if (SignInResult(token, sizeof token, text, sizeof text)) {
    memcpy(Edited.OAuthRefreshToken, token, sizeof token);
    SecureZeroMemory(token, sizeof token);
    ShowState(hDlg, nullptr);
    return;
  }
  ShowState(hDlg, nullptr);
  MessageBoxA(hDlg, text, "OAuth 2.0 Sign-in", MB_OK | MB_ICONWARNING);
}

void OnOAuthInit(HWND hDlg) {
  for (const char* name : kProviders)
    SendDlgItemMessageA(hDlg, IDC_OA_PROVIDER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  int provider = Edited.OAuthProvider >= 0 && Edited.OAuthProvider < 3 ? Edited.OAuthProvider : 0;
  SendDlgItemMessageA(hDlg, IDC_OA_PROVIDER, CB_SETCURSEL, static_cast<WPARAM>(provider), 0);
  for (const auto& f : kFields)
    SendDlgItemMessageA(hDlg, f.Id, EM_LIMITTEXT, static_cast<WPARAM>(f.Capacity - 1), 0);
  ShowFields(hDlg);
  ShowState(hDlg, nullptr);
}

INT_PTR CALLBACK OAuthProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      OnOAuthInit(hDlg);
      return TRUE;
    case WM_SIGNIN_DONE:
      OnSignInDone(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_OA_PROVIDER:
          if (HIWORD(wParam) == CBN_SELCHANGE) OnProviderChosen(hDlg);
          return TRUE;
        case IDC_OA_DEVICEURL:
          if (HIWORD(wParam) == EN_CHANGE) {
            GetDlgItemTextA(hDlg, IDC_OA_DEVICEURL, Edited.OAuthDeviceUrl, sizeof Edited.OAuthDeviceUrl);
            ShowState(hDlg, nullptr);
          }
          return TRUE;
        case IDC_OA_SIGNIN:
          if (HIWORD(wParam) == BN_CLICKED) OnSignIn(hDlg, SIGNIN_BROWSER);
          return TRUE;
        case IDC_OA_SIGNINCODE:
          if (HIWORD(wParam) == BN_CLICKED) OnSignIn(hDlg, SIGNIN_DEVICE);
          return TRUE;
        case IDOK:
          KeepFields(hDlg);
          if (!UrlsAllowed(hDlg)) return TRUE;
          CancelSignIn();
          EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          CancelSignIn();
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

bool RunOAuthDialog(HWND owner, AccountSettings* a) {
  Edited = *a;
  bool ok = DialogBoxParamA(App.instance, MAKEINTRESOURCEA(IDD_OAUTH), owner, OAuthProc, 0) == IDOK;
  if (ok) *a = Edited;
  SecureZeroMemory(&Edited, sizeof Edited);
  return ok;
}
