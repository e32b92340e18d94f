// The private X desktop of the tests: Xvfb, a session bus and trayer, all stopped on every path.
#include "support/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. Spawn copies the list for each child and does not
// change it.
extern char** environ;

namespace {

// Reads byte by byte so that nothing behind the newline is taken from the pipe. At the timeout or
// when the writer closes, it returns what has come so far; the constructor takes an empty line as
// a failed start.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    // Waits in slices of 50 ms so that the deadline is checked again even when the child stays
    // silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Asks with SIGTERM, waits up to about a second (100 times 10 ms), then kills. The pid is reset to
// -1, so a second Stop does nothing and cannot hit a process that has since been given the same
// number.
void Stop(int& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // If the loop has already reaped the child, this returns -1, not 0, and no SIGKILL is sent.
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

}  // namespace

// Starts a program found through PATH and returns its pid, or -1 if it could not be started. The
// caller has to reap it: Run and Output wait themselves, long-running ones go through Stop.
int Desktop::Spawn(const std::vector<std::string>& argv, int stdoutFd, const std::vector<std::string>& extra) const {
  // The extra variables go in front of the inherited ones, so a lookup that scans from the start
  // finds them first when a name occurs twice.
  std::vector<std::string> env = extra;
  // The caller's own display and session bus are left out, so that a child cannot end up on the
  // real desktop. Until the private ones are known, as when Xvfb starts, the child gets neither. 8
  // and 25 are the lengths of the two prefixes.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25)) env.push_back(*e);
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  std::vector<char*> envp, args;
  // Pointers are taken only after the last push_back to `env`: a reallocation would move the
  // strings and leave them dangling.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptor itself closes on exec, but the copies made by dup2 do not, so the child keeps
  // just its three standard streams. Its error output is dropped.
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

// Each step needs the one before it: the bus gets the display in its environment, and the tray
// needs both. An early return skips the assignment to ready_ at the end.
Desktop::Desktop(Tray tray, int height) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tindrell-desktop-XXXXXX").string();
  folder_ = mkdtemp(pattern.data());
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::string screen = std::to_string(kWidth) + "x" + std::to_string(height) + "x24";
  // With -displayfd Xvfb picks a free display number itself and writes it once it accepts clients,
  // so desktops running side by side do not collide and the line doubles as the ready signal.
  // -noreset keeps the server from resetting whenever the last of the short-lived clients leaves.
  xvfb_ = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, pipeFds[1]);
  // While this process held the write end, a dead Xvfb would not give an end of file, and ReadLine
  // would wait out its ten seconds.
  close(pipeFds[1]);
  std::string number = ReadLine(pipeFds[0], 10000);
  close(pipeFds[0]);
  if (number.empty()) return;
  display_ = ":" + number;

  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // --nofork makes the spawned pid the daemon's own, so Stop(bus_) reaches it.
  bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                "--address=unix:dir=" + folder_},
               pipeFds[1]);
  close(pipeFds[1]);
  busAddress_ = ReadLine(pipeFds[0], 10000);
  close(pipeFds[0]);
  if (busAddress_.empty()) return;
  // A desktop without a tray at first gets trayer when one is started.
  trayKind_ = tray == kNoTray ? kXEmbedTray : tray;
  ready_ = tray == kNoTray || StartTray();
}

// The window manager goes first because StopWindowManager still runs xprop against the display.
// The folder goes last, when the processes that use it have ended.
Desktop::~Desktop() {
  StopWindowManager();
  StopTray();
  Stop(bus_);
  Stop(xvfb_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// xfce4-panel's settings: one panel along the top holding the notification area. The panel's icon size is
// that of its launchers; the notification area's items take the area's own, set where %1 stands.
constexpr char kPanelSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="32"/>
      <property name="size" type="uint" value="36"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>%1
    </property>
  </property>
</channel>
)";

constexpr char kTint2Settings[] = R"(panel_items = S
panel_size = 96 32
panel_position = top right horizontal
panel_background_id = 0
systray_padding = 0 0 0
systray_icon_size = 32
)";

// Starts the host for trayKind_ and returns true only once its window is visible, so a test may
// look for icons right away. After StopTray it can be called again and brings back the same kind.
bool Desktop::StartTray() {
  switch (trayKind_) {
    case kNoTray:
    case kXEmbedTray:
    case kTallXEmbedTray:
      tray_ = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96",
                     "--heighttype", "pixel", "--height", trayKind_ == kXEmbedTray ? "24" : "34", "--SetDockType",
                     "false", "--transparent", "false"},
                    -1);
      // The host is up once its window is mapped.
      return WaitFor({"xdotool", "search", "--onlyvisible", "--class", "trayer"});
    case kCompositingTray:
      // tint2 maps its panel only under a window manager.
      if (windowManager_ < 0 && !StartWindowManager()) return false;
      tray_ = Spawn({"tint2", "-c", WriteFile("tint2rc", kTint2Settings)}, -1);
      return WaitFor({"xdotool", "search", "--onlyvisible", "--class", "tint2"});
    case kPanelTray:
    case kLargeIconPanelTray: {
      const std::string config = "XDG_CONFIG_HOME=" + folder_ + "/xfce";
      std::filesystem::create_directories(folder_ + "/xfce/xfce4/xfconf/xfce-perchannel-xml");
      // Without the extra property the %1 marker is replaced by nothing, and the notification area
      // keeps its default icon size.
      const std::string iconSize =
          trayKind_ == kLargeIconPanelTray ? "\n      <property name=\"icon-size\" type=\"int\" value=\"32\"/>" : "";
      std::string settings = kPanelSettings;
      // The marker has to stay in kPanelSettings: if find came back empty-handed, replace would
      // throw.
      settings.replace(settings.find("%1"), 2, iconSize);
      WriteFile("xfce/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", settings);
      // Its settings daemon would otherwise be started by the bus, without these settings; and the first call
      // to its name can come before ours has taken it, so one the bus starts reads them too.
      if (Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.UpdateActivationEnvironment",
               "dict:string:string:XDG_CONFIG_HOME," + folder_ + "/xfce"}) != 0)
        return false;
      trayService_ = Spawn({"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}, -1, {config});
      // The panel reads its settings through this service, so it is started only after the service
      // answers.
      if (!WaitFor({"dbus-send", "--session", "--print-reply", "--dest=org.xfce.Xfconf", "/org/xfce/Xfconf",
                    "org.freedesktop.DBus.Peer.Ping"}))
        return false;
      tray_ = Spawn({"xfce4-panel", "--disable-wm-check"}, -1, {config});
      // Two conditions: the watcher must answer before programs can register their icons over the
      // bus, and the panel's window must be on screen.
      return WaitFor({"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                      "/StatusNotifierWatcher", "org.freedesktop.DBus.Peer.Ping"}) &&
             WaitFor({"xdotool", "search", "--onlyvisible", "--class", "xfce4-panel"});
    }
  }
  return false;
}

// Repeats a command until it exits with 0. The pauses alone add up to 10 seconds (500 times 20
// ms); the commands' own run time comes on top.
bool Desktop::WaitFor(const std::vector<std::string>& argv) const {
  for (int i = 0; i < 500; ++i) {
    if (Run(argv) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Desktop::WriteFile(const std::string& name, const std::string& text) const {
  const std::string path = folder_ + "/" + name;
  if (FILE* file = fopen(path.c_str(), "w")) {
    fputs(text.c_str(), file);
    fclose(file);
  }
  return path;
}

void Desktop::StopTray() {
  Stop(tray_);
  Stop(trayService_);
}

// Other windows may carry the same title, so the window class has to match as well. The first
// match wins; the result is empty if there is none.
std::string Desktop::TrayIconWindowId() const {
  std::istringstream ids(Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell$"}));
  for (std::string id; std::getline(ids, id);)
    if (Output({"xprop", "-id", id, "WM_CLASS"}).find("\"tindrell\", \"Tindrell\"") != std::string::npos) return id;
  return "";
}

QRect Desktop::TrayIconWindow() const {
  const std::string id = TrayIconWindowId();
  if (id.empty()) return {};
  std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", id}));
  std::map<std::string, int> values;
  // Each line has the form X=10. A key that did not come reads as 0 through the map's operator[].
  for (std::string line; std::getline(shell, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = atoi(line.c_str() + eq + 1);
  return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

bool Desktop::StartWindowManager() {
  const std::string config = folder_ + "/openbox.xml";
  // A minimal file of its own keeps openbox off the user's configuration. It is written once and
  // used again on a restart.
  if (!std::filesystem::exists(config)) {
    FILE* file = fopen(config.c_str(), "w");
    if (!file) return false;
    fputs("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n", file);
    fclose(file);
  }
  windowManager_ = Spawn({"openbox", "--sm-disable", "--config-file", config}, -1);
  // It runs once it names itself on the root window; a loaded machine may take a while.
  for (int i = 0; i < 1000; ++i) {
    if (Output({"xprop", "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
        std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Desktop::StopWindowManager() {
  Stop(windowManager_);
  // The property can outlast the window manager, and StartWindowManager would take a stale one as
  // proof that the new one is running.
  Run({"xprop", "-display", display_, "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
}

// Blocks until the command ends. -1 stands for one that could not be started or was ended by a
// signal.
int Desktop::Run(const std::vector<std::string>& argv) const {
  int pid = Spawn(argv, -1);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Desktop::Output(const std::vector<std::string>& argv) const {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";
  int pid = Spawn(argv, pipeFds[1]);
  close(pipeFds[1]);
  std::string output;
  char buffer[512];
  // The pipe is drained before waitpid: a child with more output than the pipe holds would
  // otherwise block in its write while this side waits for its exit.
  for (ssize_t n; pid >= 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  if (pid >= 0) waitpid(pid, nullptr, 0);
  return output;
}

std::vector<QRect> Desktop::WindowsOfClass(const std::string& windowClass) const {
  std::istringstream ids(Output({"xdotool", "search", "--onlyvisible", "--class", windowClass}));
  std::vector<QRect> windows;
  for (std::string id; std::getline(ids, id);) {
    std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", id}));
    std::map<std::string, int> values;
    for (std::string line; std::getline(shell, line);)
      if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = atoi(line.c_str() + eq + 1);
    // Windows only a pixel wide or high are left out, as there is nothing in them to look at or
    // click.
    if (values["WIDTH"] > 1 && values["HEIGHT"] > 1)
      windows.emplace_back(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
  }
  return windows;
}

// Groups the rows that hold text into bands and returns one point per band, in screen coordinates.
// `shot` must be the crop of `menu`, since its rows are counted from the menu's top.
std::vector<QPoint> MenuItemRows(const QImage& shot, const QRect& menu, bool (*isText)(QRgb), int margin) {
  // An item row holds text (a mnemonic's underline a few rows below); a separator holds none.
  std::vector<std::pair<int, int>> bands;
  for (int y = margin; y < shot.height() - margin; ++y) {
    // Four pixels on each side are left out, so that a dark frame does not make every row look
    // like text.
    if (CountPixels(shot, QRect(4, y, shot.width() - 8, 1), isText) == 0) continue;
    // Rows up to three apart belong together: text in rows 5 to 14 with an underline in row 17 is
    // one band, while text from row 22 starts the next.
    if (!bands.empty() && y - bands.back().second <= 3)
      bands.back().second = y;
    else
      bands.emplace_back(y, y);
  }
  std::vector<QPoint> items;
  // The point is a third of the way across and in the middle of the band: for a menu at y 24, the
  // band 5 to 17 gives 35.
  for (auto [top, bottom] : bands) items.emplace_back(menu.x() + menu.width() / 3, menu.y() + (top + bottom) / 2);
  return items;
}

std::vector<QPoint> Desktop::MenuItems(const QRect& menu) const {
  return MenuItemRows(Screenshot().copy(menu), menu, IsBlack, 3);
}

QImage Desktop::Screenshot() const {
  std::string path = folder_ + "/screen.png";
  // Without this, a failed import would hand back the previous picture; now it gives a null image.
  std::filesystem::remove(path);
  Run({"import", "-display", display_, "-window", "root", path});
  return QImage(QString::fromStdString(path));
}

// The time is taken before each screenshot, so the result leaves out the last capture. There is no
// sleep, as the capture itself slows the loop. More than 60 matching pixels are needed, so a few
// stray ones do not count; -1 means timeout.
int Desktop::MsUntilTrayShows(bool (*colour)(QRgb), int timeoutMs) const {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (elapsed.count() >= timeoutMs) return -1;
    if (CountPixels(Screenshot(), kTrayArea, colour) > 60) return static_cast<int>(elapsed.count());
  }
}

static bool Near(QRgb a, QRgb b) {
  return abs(qRed(a) - qRed(b)) < 48 && abs(qGreen(a) - qGreen(b)) < 48 && abs(qBlue(a) - qBlue(b)) < 48;
}

// Takes a pixel near the area's bottom right corner as background, so the icon must not reach it.
// The result is the smallest rectangle around all pixels that differ, and a null one if none does.
QRect Desktop::FindTrayIcon(const QImage& screen) {
  QRgb background = screen.pixel(kTrayArea.right() - 1, kTrayArea.bottom() - 1);
  QRect box;
  for (int y = kTrayArea.top(); y <= kTrayArea.bottom(); ++y)
    for (int x = kTrayArea.left(); x <= kTrayArea.right(); ++x)
      if (!Near(screen.pixel(x, y), background)) box |= QRect(x, y, 1, 1);
  return box;
}

int CountPixels(const QImage& image, const QRect& area, bool (*matches)(QRgb)) {
  int n = 0;
  // Clipping keeps pixel() within the image; an area wholly outside counts as 0.
  QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) n += matches(image.pixel(x, y));
  return n;
}

bool IsYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }
bool IsGreen(QRgb c) { return qRed(c) < 80 && qGreen(c) > 100 && qBlue(c) < 80; }
bool IsRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
// Looser than IsBlack, for text drawn in dark grey: a pixel of (100, 100, 100) passes here but not
// there.
bool IsMenuText(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110; }
bool IsWhite(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }
