// GetCursorPos: the mouse position in screen coordinates, as Qt reports it
// (under the offscreen platform, wherever its virtual cursor was last put).
#include <QCursor>

#include "internal.h"

namespace w32 {

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  const QPoint at = QCursor::pos();
  point->x = at.x();
  point->y = at.y();
  return TRUE;
}

}  // namespace w32
