// The tray entry's balloon (NIF_INFO) as a desktop notification.
#pragma once
#include <QIcon>
#include <string>

#include "win32_decls.h"

namespace layer {

// Where the balloon's click goes: the entry's window, identifier and callback message (0: none).
struct BalloonOwner {
  w32::HWND hwnd;
  w32::UINT id;
  w32::UINT callbackMessage;
};

// Shows the balloon through org.freedesktop.Notifications on the session bus, replacing the one
// shown before; also as the console line "balloon: <title>: <text>" when the console stands in
// for the tray. Without a session bus or a notification server only the console line remains.
void ShowBalloon(const BalloonOwner& owner, const std::string& title, const std::string& text, const QIcon& face,
                 bool inConsole);

}  // namespace layer
