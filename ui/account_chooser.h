// The Settings dialog's accounts: a working copy edited account by account, put in force only by OK.
#pragma once
#include "win32.h"

// Fills the chooser and the server fields from the accounts in force.
void InitAccountChooser(HWND hDlg);
// Handles the chooser, Add, Remove, Name and Forget; returns whether the command was one of them.
bool OnAccountCommand(HWND hDlg, int id, int code);
// OK's first step: every account's port within 1 to 65535, else a box says so over the account that is not.
bool EditedAccountsValid(HWND hDlg);
// OK: the shown fields into the working copy, and the copy into App.Accounts (their sessions follow them).
void TakeEditedAccounts(HWND hDlg);
