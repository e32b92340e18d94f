// Screenshots of widgets, saved under the build folder for people to look at, and faces read off a screen.
#include "support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace test_support {

namespace {

// Near enough for a face drawn on another background or through another renderer.
bool Near(QRgb a, QRgb b) {
  return abs(qRed(a) - qRed(b)) < 48 && abs(qGreen(a) - qGreen(b)) < 48 && abs(qBlue(a) - qBlue(b)) < 48;
}

}  // namespace

int IconMismatches(const QImage& shot, QPoint at, const QImage& icon) {
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      QRgb want = icon.pixel(x, y);
      if (qAlpha(want) > 128 && !Near(shot.pixel(at.x() + x, at.y() + y), want)) ++wrong;
    }
  return wrong;
}

std::string ScreenshotPath(const std::string& name) {
  return std::string(TINDRELL_BINARY_DIR) + "/shots/" + name + ".png";
}

QImage SaveScreenshot(QWidget* widget, const std::string& name) {
  if (!widget || !QDir().mkpath(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/shots"))) return {};
  QImage image = widget->grab().toImage();
  return image.save(QString::fromStdString(ScreenshotPath(name)), "PNG") ? image : QImage();
}

}  // namespace test_support
