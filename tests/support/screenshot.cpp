// Screenshots of widgets, saved under the build folder for people to look at, and faces read off a screen.
#include "support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "res/resource.h"
#include "support/desktop.h"

namespace test_support {

namespace {

// Near enough for a face drawn on another background or through another renderer.
bool Near(QRgb a, QRgb b) {
  return abs(qRed(a) - qRed(b)) < 48 && abs(qGreen(a) - qGreen(b)) < 48 && abs(qBlue(a) - qBlue(b)) < 48;
}

struct Face {
  int icon;          // resource number
  const char* name;  // its image: <build>/res/<name>.ico
};
const Face kFaces[] = {{IDI_IDLE, "idle"},
                       {IDI_MAIL, "mail"},
                       {IDI_NOMAIL, "nomail"},
                       {IDI_NETERROR, "error"},
                       {IDI_CHECKING, "checking"}};

QImage FaceImage(const Face& face) {
  QImage image(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/res/" + face.name + ".ico"));
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int TrayFace(const QImage& screen) {
  QImage shot = screen.convertToFormat(QImage::Format_ARGB32);
  QRect box = Desktop::FindTrayIcon(shot);
  if (box.width() != 16 || box.height() != 16) return 0;
  for (const Face& face : kFaces)
    if (IconMismatches(shot, box.topLeft(), FaceImage(face)) == 0) return face.icon;
  return 0;
}

int IconMismatches(const QImage& shot, QPoint at, const QImage& icon) {
  int wrong = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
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
