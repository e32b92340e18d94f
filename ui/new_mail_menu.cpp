// New Mail in the tray menu: refilled each time the menu opens, from the messages the checks found new.
#include "ui/new_mail_menu.h"

#include "app/app_state.h"

// A sender's '&' is no access key.
static void EscapeAccessKeys(const char* text, char* out, size_t capacity) {
  size_t used = 0;
  for (; *text && used + 2 < capacity; ++text) {
    if (*text == '&') out[used++] = '&';
    out[used++] = *text;
  }
  out[used] = '\0';
}

void FillNewMailMenu() {
  HMENU menu = GetSubMenu(App.TrayMenu, NEW_MAIL_MENU_POSITION);
  if (!menu) return;
  while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
  for (int i = 0; i < App.RecentMailCount; ++i) {
    char text[2 * sizeof App.RecentMail[0]];
    EscapeAccessKeys(App.RecentMail[i], text, sizeof text);
    AppendMenuA(menu, MF_STRING, IDM_NEW_MAIL_FIRST + i, text);
  }
  EnableMenuItem(App.TrayMenu, NEW_MAIL_MENU_POSITION,
                 MF_BYPOSITION | (App.RecentMailCount > 0 ? MF_ENABLED : MF_GRAYED));
}

bool IsNewMailCommand(WORD command) {
  return command >= IDM_NEW_MAIL_FIRST && command < IDM_NEW_MAIL_FIRST + RECENT_MAIL_LIMIT;
}
