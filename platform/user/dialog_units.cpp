// Dialog units: base units measured on the font actually used, so that every
// control keeps its place relative to the others whatever face fontconfig gives.
#include "user/dialog_units.h"

#include <QFontMetrics>

namespace layer {
namespace {

constexpr int kDefaultPoints = 8;
constexpr int kDotsPerInch = 96;

// Win32's MulDiv: a * b / c rounded half away from zero (here always positive).
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

QFont DialogFont(const res::Dialog& dialog) {
  QFont font(QString::fromUtf8(dialog.fontFace ? dialog.fontFace : ""));
  font.setStyleHint(QFont::SansSerif);
  int points = dialog.pointSize > 0 ? dialog.pointSize : kDefaultPoints;
  font.setPixelSize(MulDiv(points, kDotsPerInch, 72));
  return font;
}

// As Win32 measures a dialog font: the average advance of the 52 Latin letters,
// rounded, and the character cell's height.
BaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(extent / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
  return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

}  // namespace layer
