// A private X desktop for tests: Xvfb, its own session bus, and optionally a tray host.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

class Desktop {
 public:
  // kXEmbedTray: trayer, 24 px high (its icons 22 px); kTallXEmbedTray: trayer 34 px high (icons 32 px high);
  // kCompositingTray: tint2 under openbox, 32 px icons of its ARGB visual; kPanelTray: xfce4-panel's
  // notification area, which hosts StatusNotifierItems (and XEmbed icons), 36 px high, its icons at the
  // notification area's own size (22 px unless set); kLargeIconPanelTray: the same with that size set to 32.
  enum Tray { kNoTray, kXEmbedTray, kTallXEmbedTray, kCompositingTray, kPanelTray, kLargeIconPanelTray };
  // height: a taller screen for dialogs drawn with larger base units (Wine's).
  explicit Desktop(Tray tray, int height = kHeight);
  ~Desktop();  // stops everything it started
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Display() const { return display_; }
  const std::string& BusAddress() const { return busAddress_; }
  // The environment a program needs to run on this desktop.
  std::map<std::string, std::string> Environment() const {
    return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
  }
  // Starts or stops the tray host (trayer and tint2 sit at the top right corner of the screen, xfce4-panel
  // along its top).
  bool StartTray();
  void StopTray();
  // Starts or stops a real window manager (openbox) on this display.
  bool StartWindowManager();
  void StopWindowManager();
  // Visible top-level windows whose class (a program's name) matches, where they are.
  std::vector<QRect> WindowsOfClass(const std::string& windowClass) const;
  // A popup menu's item rows shown there, top to bottom in screen coordinates (separators left out).
  std::vector<QPoint> MenuItems(const QRect& menu) const;
  // The whole screen as the X server shows it.
  QImage Screenshot() const;
  // Runs a command against this display (xdotool and the like); returns its exit status.
  int Run(const std::vector<std::string>& argv) const;
  // Runs a command against this display and returns what it printed.
  std::string Output(const std::vector<std::string>& argv) const;

  // Milliseconds until at least a face's worth of pixels of the colour shows in the tray, or -1.
  int MsUntilTrayShows(bool (*colour)(QRgb), int timeoutMs) const;
  // The layer's own tray icon window, named ("tindrell", "Tindrell"), where it is; empty when there is none.
  QRect TrayIconWindow() const;
  std::string TrayIconWindowId() const;
  // Where the 16 x 16 face sits in the tray: what differs from the tray's background.
  static QRect FindTrayIcon(const QImage& screen);

  static constexpr int kWidth = 480;
  static constexpr int kHeight = 520;  // the Settings dialog with its account chooser fits
  // trayer sits at the top right corner.
  static constexpr QRect kTrayArea{kWidth - 96, 0, 96, 24};

 private:
  int Spawn(const std::vector<std::string>& argv, int stdoutFd, const std::vector<std::string>& env = {}) const;
  bool WaitFor(const std::vector<std::string>& argv) const;
  std::string WriteFile(const std::string& name, const std::string& text) const;
  std::string folder_;
  std::string display_;
  std::string busAddress_;
  int xvfb_ = -1;
  int bus_ = -1;
  Tray trayKind_ = kNoTray;
  int tray_ = -1;
  int trayService_ = -1;  // xfce4-panel's settings daemon
  int windowManager_ = -1;
  bool ready_ = false;
};

// Pixels of a colour class inside a rectangle of an image.
int CountPixels(const QImage& image, const QRect& area, bool (*matches)(QRgb));
bool IsYellow(QRgb c);
bool IsGreen(QRgb c);
bool IsRed(QRgb c);
bool IsBlack(QRgb c);
// Dark enough for the text of a menu the desktop draws (GTK's dark grey); its background, separators and
// grayed items are light.
bool IsMenuText(QRgb c);
// The screen points of a menu's item rows: the bands of shot (the menu's image at menu) whose rows hold text,
// margin rows off each edge.
std::vector<QPoint> MenuItemRows(const QImage& shot, const QRect& menu, bool (*isText)(QRgb), int margin);
bool IsWhite(QRgb c);
