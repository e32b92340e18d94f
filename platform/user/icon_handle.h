// What an HICON (and HCURSOR) of the layer names: an image decoded from an icon
// resource, or a stock icon or cursor.
#pragma once
#include <QIcon>
#include <QImage>

#include "win32_decls.h"

namespace layer {

struct IconObject {
  int resourceId;  // the icon resource's number (32512 for the stock icon and cursor)
  QIcon icon;      // the image alone; null while no QGuiApplication exists
  QIcon sizes;     // the image and every other size its resource holds, for a tray that picks by its room
  QImage image;    // ARGB32 with the icon's transparency
};

// nullptr for NULL, destroyed or foreign handles.
IconObject* IconFromHandle(w32::HICON icon);

}  // namespace layer
