// What the Windows build shows under Wine, read from the private desktop: windows found with
// xdotool, the tray face matched against the resource images, the tip read by OCR.
#pragma once
#include <QImage>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "support/desktop.h"

class WineScreen {
 public:
  explicit WineScreen(const Desktop& desktop) : desktop_(desktop) {}

  // Visible top-level windows whose class (the program's file name under Wine) or name matches.
  std::vector<QRect> WindowsOfClass(const std::string& windowClass) const;
  QRect WindowNamed(const std::string& name) const;  // empty when not shown
  // Polls (bounded) until a window of that name shows; empty on timeout.
  QRect WaitForWindow(const std::string& name, int timeoutMs = 10000) const;

  // The resource number of the face the tray shows now, 0 for none of the five.
  int TrayFace() const;
  bool WaitForFace(int icon, int timeoutMs = 10000) const;
  QPoint TrayIconCentre() const;

  // Moves the mouse onto the face and reads the tip that comes up, by OCR; saved as shots/<shot>.png.
  // Each try is a fresh hover and screenshot, until a read is wanted or the bound passes; the last read.
  std::string ReadTip(const std::string& shot, const std::function<bool(const std::string&)>& wanted,
                      int timeoutMs = 30000) const;
  // The text a window shows, by OCR, as one line; its picture saved as shots/<shot>.png.
  std::string ReadWindow(const QRect& window, const std::string& shot) const;
  // The popup menu's item rows, top to bottom, in screen coordinates (separators left out).
  std::vector<QPoint> MenuItems(const QRect& menu) const;

  // Moves the mouse there and clicks the button (0: only moves).
  void Click(QPoint at, int button) const;
  void Key(const std::string& key) const;
  void Type(const std::string& text) const;
  // The screen's picture of a window, also saved as shots/<name>.png.
  QImage Shoot(const QRect& window, const std::string& name) const;

 private:
  // The text of a picture, by OCR, as one line.
  std::string Ocr(const std::string& png) const;
  const Desktop& desktop_;
};
