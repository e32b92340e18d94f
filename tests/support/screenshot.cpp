// Screenshots of widgets, saved under the build folder for people to look at.
#include "support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace test_support {

std::string ScreenshotPath(const std::string& name) {
  return std::string(TINDRELL_BINARY_DIR) + "/shots/" + name + ".png";
}

QImage SaveScreenshot(QWidget* widget, const std::string& name) {
  if (!widget || !QDir().mkpath(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/shots"))) return {};
  QImage image = widget->grab().toImage();
  return image.save(QString::fromStdString(ScreenshotPath(name)), "PNG") ? image : QImage();
}

}  // namespace test_support
