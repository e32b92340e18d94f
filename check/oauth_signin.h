// The sign-in: the system browser with a loopback redirect, or the device flow's code, for a new grant.
// One at a time; it runs on the main window's messages and tells the dialog that started it when it ends.
#pragma once
#include <cstddef>

#include "check/oauth_token.h"
#include "config/settings.h"
#include "win32.h"

enum SignInWay { SIGNIN_BROWSER, SIGNIN_DEVICE };

// The page the browser shows once the answer came.
#define SIGNED_IN_PAGE "Signed in to Tindrell; you can close this tab."

// Starts the sign-in of a (the dialog's copy of an account): false with the reason in text when it
// cannot begin. On true, dialog gets WM_SIGNIN_DONE once it ended; SignInResult then says how.
bool StartSignIn(HWND dialog, const AccountSettings* a, enum SignInWay way, char* text, size_t capacity);
// Ends the sign-in under way, if any, with nothing kept.
void CancelSignIn();
// After WM_SIGNIN_DONE: true with the new refresh token in token, or false with the reason in text.
bool SignInResult(char* token, size_t tokenCapacity, char* text, size_t textCapacity);
// Handlers of the listener's and its connection's events, of the sign-in's timers and of its token answers.
bool OnSignInSocket(WPARAM socket, LPARAM event);
bool OnSignInTimer(UINT_PTR timerId);
void OnSignInAnswer(TokenRequest* r);
// The query of the redirect's request line ("GET /?a=b HTTP/1.1"): the decoded value of name, or false.
bool RedirectParameter(const char* requestLine, const char* name, char* out, size_t capacity);
