// Screenshots for the tests: widgets rendered with QWidget::grab (offscreen too) and saved as PNG
// under the build folder's shots/, and a face compared with what a screen shows.
#pragma once
#include <QImage>
#include <QPoint>
#include <string>

class QWidget;

namespace test_support {

// Renders the widget (a dialog's client area) and saves it as shots/<name>.png;
// returns the image, null when it could not be saved.
QImage SaveScreenshot(QWidget* widget, const std::string& name);
std::string ScreenshotPath(const std::string& name);

// Opaque pixels of the icon image that the screen shows in another colour at `at`.
int IconMismatches(const QImage& shot, QPoint at, const QImage& icon);
// The resource number of the face the private desktop's tray shows in this picture of the screen,
// 0 for none of the five.
int TrayFace(const QImage& screen);

}  // namespace test_support
