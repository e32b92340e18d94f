// The five faces of the notification-area entry.
#pragma once
#include "res/resource.h"

enum TrayState {
  IconIdle = IDI_IDLE,
  IconMail = IDI_MAIL,
  IconNoMail = IDI_NOMAIL,
  IconError = IDI_NETERROR,
  IconChecking = IDI_CHECKING,
};

// Fills the tray record whole for the given icon resource and tip.
void FillTrayEntry(int icon, const char* tip);
// Shows the icon resource with the tip ("Tindrell" when tip is null).
int SetTrayState(int icon, const char* tip);
