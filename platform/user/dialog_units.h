// Dialog units: the template's font as the layer renders it, and its base units.
#pragma once
#include <QFont>
#include <QRect>

#include "user/resource_tables.h"

namespace layer {

// Average character width and height of a dialog font, in pixels.
struct BaseUnits {
  int x;
  int y;
};

// The template's FONT statement as a QFont (the face substituted by fontconfig),
// its points taken at 96 dots per inch as Win32 takes them.
QFont DialogFont(const res::Dialog& dialog);
BaseUnits BaseUnitsOf(const QFont& font);
// A rectangle in dialog units: x and width in quarters of base unit x, y and height in eighths of y.
QRect ToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

}  // namespace layer
