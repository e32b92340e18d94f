// A private Wayland desktop for tests: a headless wlroots compositor (sway), its own session bus, waybar
// as the StatusNotifierItem host and a virtual pointer, all run as an unprivileged user (sway refuses
// root: a test run by root runs them as "nobody").
#pragma once
#include <QImage>
#include <QRect>
#include <map>
#include <string>
#include <vector>

#include "support/program_process.h"

struct WaylandWindow {
  std::string title;
  std::string appId;
  std::string shell;  // "xdg_shell" for a Wayland client
  int pid = 0;
  QRect rect;             // on the screen
  bool floating = false;  // over the tiles, in a size of its own
};

class WaylandDesktop {
 public:
  WaylandDesktop();
  ~WaylandDesktop();  // stops everything it started, on every path
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& BusAddress() const { return busAddress_; }
  // How the program runs on this desktop: its environment, and as the desktop's user.
  ProgramEnv ProgramEnvironment() const;
  // Hands the store to the desktop's user (who must be able to write it).
  void Share(const TempStore& store) const;

  // The whole screen as the compositor shows it (grim).
  QImage Screenshot() const;
  // The compositor's windows of a process (swaymsg's tree), visible ones only.
  std::vector<WaylandWindow> Windows(int pid) const;
  // The pointer: a move to (x, y), then a click there with "left" or "right".
  bool Click(QPoint at, const std::string& button);
  bool MovePointer(QPoint at);
  // Keys to the focused window: text typed, or one named key ("Return", "Escape", "Tab").
  bool Type(const std::string& text) const;
  bool Key(const std::string& key) const;
  bool Chord(const std::string& modifier, const std::string& key) const;
  // The text the screen shows in that area, as OCR (tesseract) reads it.
  std::string ReadText(const QRect& area) const;
  // Where waybar's tray shows the item: the face's 16 x 16 square at the bar's right end, or null.
  QRect TrayIcon() const;
  // The menu waybar shows below the tray, and its item rows top to bottom (separators left out).
  QRect Menu() const;
  std::vector<QPoint> MenuItems() const;

  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kBarHeight = 26;

 private:
  int Spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) const;
  std::string Output(const std::vector<std::string>& argv) const;
  int Run(const std::vector<std::string>& argv) const;
  std::vector<std::string> AsUser(std::vector<std::string> argv) const;
  bool Pointer(const std::string& line);
  std::string folder_;
  std::string runtime_;
  std::string waylandDisplay_;
  std::string swaySocket_;
  std::string busAddress_;
  int bus_ = -1;
  int sway_ = -1;
  int waybar_ = -1;
  int pointer_ = -1;
  int pointerIn_ = -1;
  int pointerOut_ = -1;
  bool ready_ = false;
};
