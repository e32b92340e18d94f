// Which display the program runs on, chosen before Qt starts so that no choice can abort it.
#pragma once
#include <string>

namespace layer {

// The Qt platforms to try, in order, as QT_QPA_PLATFORM takes them ("a;b"): the user's own
// QT_QPA_PLATFORM first if set, then Wayland when WAYLAND_DISPLAY names a compositor that answers,
// then X when DISPLAY names a server that answers, and the offscreen platform (the console
// mode) last, so that Qt always has one it can open.
std::string PlatformsToTry();

}  // namespace layer
