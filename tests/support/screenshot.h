// Screenshots of widgets for the tests: rendered with QWidget::grab (offscreen too)
// and saved as PNG under the build folder's shots/.
#pragma once
#include <QImage>
#include <string>

class QWidget;

namespace test_support {

// Renders the widget (a dialog's client area) and saves it as shots/<name>.png;
// returns the image, null when it could not be saved.
QImage SaveScreenshot(QWidget* widget, const std::string& name);
std::string ScreenshotPath(const std::string& name);

}  // namespace test_support
