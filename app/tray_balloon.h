// The balloon of the notification-area entry.
#pragma once

// Shows title and text in a balloon from the tray entry, with the information icon.
int ShowTrayBalloon(const char* title, const char* text);
