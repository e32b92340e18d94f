// The private desktop as the Windows build under Wine draws it, read with xdotool, import and tesseract.
#include "wine/wine_screen.h"

#include <QDir>
#include <sstream>

#include "support/screenshot.h"
#include "support/wine.h"

std::vector<QRect> WineScreen::WindowsOfClass(const std::string& windowClass) const {
  return desktop_.WindowsOfClass(windowClass);
}

QRect WineScreen::WindowNamed(const std::string& name) const {
  std::map<std::string, std::string> env = desktop_.Environment();
  std::string id = RunCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, env, 5000).output;
  id = id.substr(0, id.find('\n'));
  if (id.empty()) return {};
  std::istringstream shell(RunCommand({"xdotool", "getwindowgeometry", "--shell", id}, env, 5000).output);
  std::map<std::string, int> values;
  for (std::string line; std::getline(shell, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = atoi(line.c_str() + eq + 1);
  return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

QRect WineScreen::WaitForWindow(const std::string& name, int timeoutMs) const {
  QRect window;
  Eventually([&] { return !(window = WindowNamed(name)).isEmpty(); }, timeoutMs);
  return window;
}

int WineScreen::TrayFace() const { return test_support::TrayFace(desktop_.Screenshot()); }

bool WineScreen::WaitForFace(int icon, int timeoutMs) const {
  return Eventually([&] { return TrayFace() == icon; }, timeoutMs);
}

QPoint WineScreen::TrayIconCentre() const { return Desktop::FindTrayIcon(desktop_.Screenshot()).center(); }

std::string WineScreen::ReadTip(const std::string& shot, const std::function<bool(const std::string&)>& wanted,
                                int timeoutMs) const {
  auto tipWindow = [&] {
    QRect tip;
    for (const QRect& window : WindowsOfClass("explorer.exe"))
      if (!Desktop::kTrayArea.contains(window.topLeft())) tip = window;
    return tip;
  };
  // On a busy machine the tip may be gone again before the screen is read, Wine may not have seen the
  // pointer leave, or OCR may misread one picture: so each try starts afresh.
  std::string line;
  Eventually(
      [&] {
        QPoint icon = TrayIconCentre();
        // The tip comes up for a mouse that arrives and rests: leave until the old tip has gone.
        desktop_.Run({"xdotool", "mousemove", "0", std::to_string(Desktop::kTrayArea.bottom() + 100)});
        if (!Eventually([&] { return tipWindow().isEmpty(); }, 5000)) return false;
        desktop_.Run({"xdotool", "mousemove", std::to_string(icon.x()), std::to_string(icon.y())});
        // Drawn once its light background fills most of its window.
        bool drawn = Eventually(
            [&] {
              QRect tip = tipWindow();
              if (tip.isEmpty()) return false;
              QImage picture = Shoot(tip, shot);
              return CountPixels(picture, picture.rect(), IsWhite) >= picture.width() * picture.height() / 2;
            },
            5000);
        if (!drawn) return false;
        line = Ocr(test_support::ScreenshotPath(shot));
        return wanted(line);
      },
      timeoutMs);
  return line;
}

std::string WineScreen::ReadWindow(const QRect& window, const std::string& shot) const {
  Shoot(window, shot);
  // Grey text on white, such as a balloon's, reads only once it is made black.
  std::string png = test_support::ScreenshotPath(shot);
  std::string black = png + "-black.png";
  desktop_.Run({"convert", png, "-colorspace", "Gray", "-threshold", "70%", black});
  std::string line = Ocr(black);
  std::remove(black.c_str());
  return line;
}

std::string WineScreen::Ocr(const std::string& png) const {
  // Enlarged smoothly, the small tip font reads without mistakes.
  std::string scaled = png + "-x3.png";
  desktop_.Run({"convert", png, "-filter", "Lanczos", "-resize", "300%", scaled});
  std::string text = RunCommand({"tesseract", scaled, "-"}, {}, 20000).output;
  std::remove(scaled.c_str());
  // One line of words, blanks collapsed: the OCR's line breaks and spacing are not the tip's. In a word
  // that holds digits, the letters OCR takes for digits (O, l, I) are the digits.
  std::istringstream words(text);
  std::string line;
  for (std::string word; words >> word;) {
    if (word.find_first_of("0123456789") != std::string::npos)
      for (char& c : word) c = c == 'O' || c == 'o' ? '0' : c == 'l' || c == 'I' ? '1' : c;
    line += (line.empty() ? "" : " ") + word;
  }
  return line;
}

std::vector<QPoint> WineScreen::MenuItems(const QRect& menu) const { return desktop_.MenuItems(menu); }

void WineScreen::Click(QPoint at, int button) const {
  std::vector<std::string> command{"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())};
  if (button) command.insert(command.end(), {"click", std::to_string(button)});
  desktop_.Run(command);
}

void WineScreen::Key(const std::string& key) const { desktop_.Run({"xdotool", "key", key}); }

void WineScreen::Type(const std::string& text) const { desktop_.Run({"xdotool", "type", "--delay", "20", text}); }

QImage WineScreen::Shoot(const QRect& window, const std::string& name) const {
  QImage shot = desktop_.Screenshot().copy(window);
  QDir().mkpath(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/shots"));
  shot.save(QString::fromStdString(test_support::ScreenshotPath(name)));
  return shot;
}
