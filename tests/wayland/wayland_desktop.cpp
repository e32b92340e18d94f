// The private Wayland desktop of the tests: sway on its headless backend, a session bus, waybar and the
// virtual pointer, each started by an event it waits for and stopped on every path.
#include "wayland/wayland_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/desktop.h"
#include "testing.h"

namespace {

// GiveToUser looks this name up, while AsUser spells it out again in its setpriv arguments, so the
// two must change together.
const char kUser[] = "nobody";

bool AsRoot() { return geteuid() == 0; }

// One line from fd, or "" when none comes within timeoutMs.
std::string ReadLine(int fd, int timeoutMs) {
  // Reads a byte at a time so that nothing after the newline is taken from fd, which may be read
  // again for the next line. A timeout, an end of file and an empty line give "" alike, and a
  // partial line is dropped.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // The time left shrinks with each byte, so timeoutMs bounds the whole line. It is tested
    // before poll because a negative timeout would make poll wait without end.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
    char c;
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

// Ends and reaps one child: SIGTERM, up to two seconds of polling, then SIGKILL. The guard matters
// because kill takes 0 and -1 as whole groups of processes; setting pid to -1 makes a second call
// do nothing.
void Stop(int& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

// The temporary stream closes at the end of the statement, so the text is on file before a program
// that reads it is started.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Everything under path to the desktop's user, when the test runs as root.
void GiveToUser(const std::string& path) {
  if (!AsRoot()) return;
  const passwd* user = getpwnam(kUser);
  if (!user) return;
  std::error_code ignored;
  if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) return;
  // The iterator gives only what lies below path, hence the separate chown above. lchown changes a
  // link itself and leaves its target alone.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
    if (lchown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return;
}

bool IsMenuBackground(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }

// Walks sway's tree depth first. A node without a pid reads as 0 and matches no real process, but
// its children are still searched; sway keeps tiled and floating children in separate lists, so
// both are followed.
void CollectWindows(const QJsonObject& node, int pid, std::vector<WaylandWindow>& out) {
  if (node.value("pid").toInt() == pid && node.value("visible").toBool()) {
    const QJsonObject rect = node.value("rect").toObject();
    out.push_back({node.value("name").toString().toStdString(), node.value("app_id").toString().toStdString(),
                   node.value("shell").toString().toStdString(), pid,
                   QRect(rect.value("x").toInt(), rect.value("y").toInt(), rect.value("width").toInt(),
                         rect.value("height").toInt()),
                   node.value("type").toString() == "floating_con"});
  }
  for (const char* children : {"nodes", "floating_nodes"})
    for (const QJsonValue& child : node.value(children).toArray()) CollectWindows(child.toObject(), pid, out);
}

}  // namespace

// With an empty argv the result is the setpriv prefix alone, which ProgramEnvironment uses as a
// wrapper. setpriv replaces itself with the command, so the pid Spawn returns is the command's
// own.
std::vector<std::string> WaylandDesktop::AsUser(std::vector<std::string> argv) const {
  if (AsRoot()) argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  return argv;
}

// Starts argv in folder_ and returns its pid, or -1. The caller owns the child and must reap it,
// through Stop or waitpid. A descriptor below 0 stands for /dev/null.
int WaylandDesktop::Spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) const {
  // The child gets exactly this environment and inherits nothing from the test's, so a desktop the
  // test itself runs on cannot leak in.
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + folder_ + "/home",
                                  "XDG_RUNTIME_DIR=" + runtime_,
                                  "WLR_BACKENDS=headless",
                                  "WLR_LIBINPUT_NO_DEVICES=1",
                                  "WLR_RENDERER=pixman",
                                  "NO_AT_BRIDGE=1",
                                  "LANG=C.UTF-8"};
  // These are filled in as the constructor proceeds: the bus starts with none of them, sway with
  // the bus address, the pointer and waybar with all three.
  if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
  if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  std::vector<char*> envp, args;
  // envp and args point into the strings of env and command, so neither vector may change before
  // the spawn call.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> command = AsUser(argv);
  for (auto& a : command) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made on 0, 1 and 2 lose the close-on-exec flag, while the originals keep it, so the
  // child holds no stray pipe end that would hide an end of file.
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  pid_t pid = -1;
  // POSIX leaves pid unspecified after a failed spawn, so it is set back to -1.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

// Each stage returns early on failure, leaving ready_ false and the rest to the destructor. The
// order is fixed by what Spawn hands on: the bus address, then sway's display and socket, then the
// clients that need them.
WaylandDesktop::WaylandDesktop() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tindrell-wayland-XXXXXX").string();
  // mkdtemp fills in the name in place. folder_ is set only once the folder exists, so after a
  // failure the destructor has nothing to remove.
  if (!mkdtemp(pattern.data())) return;
  folder_ = pattern;
  runtime_ = folder_ + "/run";
  std::filesystem::create_directories(runtime_);
  std::filesystem::create_directories(folder_ + "/home");
  chmod(runtime_.c_str(), 0700);
  chmod(folder_.c_str(), 0755);
  // Anyone may connect: the test itself may be root and the desktop's user another.
  WriteFile(folder_ + "/bus.conf",
            "<busconfig><type>session</type><listen>unix:dir=" + runtime_ +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                "</policy></busconfig>\n");
  const std::string ready = folder_ + "/ready";
  // The FIFO must exist before sway runs its exec line, or the shell's redirection would create a
  // plain file there.
  mkfifo(ready.c_str(), 0600);
  // sway runs its exec lines once it serves clients; the line tells where.
  WriteFile(folder_ + "/sway.conf",
            "output HEADLESS-1 resolution " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                "\nxwayland disable\nexec echo \"$WAYLAND_DISPLAY $SWAYSOCK\" > " + ready + "\n");
  WriteFile(folder_ + "/waybar.json",
            "{\"layer\": \"top\", \"position\": \"top\", \"height\": " + std::to_string(kBarHeight) +
                ", \"modules-right\": [\"tray\"], \"tray\": {\"icon-size\": 16}}\n");
  WriteFile(folder_ + "/waybar.css",
            "* { font-family: sans-serif; font-size: 12px; }\n"
            "window#waybar { background: #303030; }\n");
  // A copy the desktop's user can run wherever the build lies (a root's home is closed to others).
  const std::string pointerTool = folder_ + "/virtual-pointer";
  std::error_code copied;
  std::filesystem::copy_file(TINDRELL_VIRTUAL_POINTER, pointerTool, copied);
  chmod(pointerTool.c_str(), 0755);
  // Comes after all files above are written, so that each gets the new owner. What the test writes
  // later stays its own, which is why ReadText opens its picture to others.
  GiveToUser(folder_);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  bus_ =
      Spawn({"dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--nofork", "--nopidfile", "--print-address=1"},
            -1, pipeFds[1]);
  // With the test's copy of the write end closed, a daemon that dies gives an end of file at once
  // instead of using up the ten seconds.
  close(pipeFds[1]);
  busAddress_ = ReadLine(pipeFds[0], 10000);
  close(pipeFds[0]);
  if (busAddress_.empty()) return;

  sway_ = Spawn({"sway", "--config", folder_ + "/sway.conf"}, -1, -1);
  // Opening a FIFO for reading normally blocks until a writer comes; O_NONBLOCK returns at once,
  // so the wait below can have a deadline.
  const int readyFd = open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (sway_ < 0 || readyFd < 0) return;
  // A FIFO without a writer reads as its end: wait for sway's line itself.
  std::string where;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       where.empty() && std::chrono::steady_clock::now() < deadline;) {
    pollfd ready{readyFd, POLLIN, 0};
    // A hang-up alone also makes poll return 1, so only POLLIN leads to a read. The 100 ms slices
    // bring the loop back to its deadline.
    if (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN)) where = ReadLine(readyFd, 1000);
  }
  close(readyFd);
  // "wayland-1 /run/sway.sock" splits into the display "wayland-1" and the socket path after the
  // first blank. A timeout left where empty, which ends here.
  const size_t blank = where.find(' ');
  if (blank == std::string::npos) return;
  waylandDisplay_ = where.substr(0, blank);
  swaySocket_ = where.substr(blank + 1);

  // The pointer comes first, so that the bar and the program find it on the seat when they start.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pointer_ = Spawn({pointerTool, std::to_string(kWidth), std::to_string(kHeight)}, in[0], out[1]);
  // The child's ends are closed here so that its exit shows as an end of file on pointerOut_, and
  // closing pointerIn_ gives it an end of input.
  close(in[0]);
  close(out[1]);
  pointerIn_ = in[1];
  pointerOut_ = out[0];
  if (ReadLine(pointerOut_, 5000) != "ready") return;

  waybar_ = Spawn({"waybar", "--config", folder_ + "/waybar.json", "--style", folder_ + "/waybar.css"}, -1, -1);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress_), "wayland-desktop");
  // The watcher's name on the bus shows that a tray can take items, which a running waybar process
  // alone would not. isConnected comes first because a failed connection may have no interface to
  // ask.
  ready_ = platform_testing::PumpUntil(
      [&] { return bus.isConnected() && bus.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher"); },
      10000);
  QDBusConnection::disconnectFromBus("wayland-desktop");
}

// Clients stop before the servers they use: waybar and the pointer, then sway, then the bus, and
// the folder goes last. Fields still at -1 are skipped, so a half-finished start is cleaned up the
// same way.
WaylandDesktop::~WaylandDesktop() {
  Stop(waybar_);
  if (pointerIn_ >= 0) close(pointerIn_);
  Stop(pointer_);
  if (pointerOut_ >= 0) close(pointerOut_);
  Stop(sway_);
  Stop(bus_);
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

ProgramEnv WaylandDesktop::ProgramEnvironment() const {
  ProgramEnv env;
  env.set = {{"WAYLAND_DISPLAY", waylandDisplay_},
             {"XDG_RUNTIME_DIR", runtime_},
             {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
             {"HOME", folder_ + "/home"}};
  // Without DISPLAY the program cannot fall back to an X server of the test's surroundings.
  env.unset = {"DISPLAY"};
  if (AsRoot()) {
    env.wrapper = AsUser({});
    env.prepare = [](const std::string& folder) { GiveToUser(folder); };
  }
  return env;
}

void WaylandDesktop::Share(const TempStore& store) const {
  GiveToUser(store.ConfigHome());
  // Its parent folder only needs to be passed through.
  chmod(std::filesystem::path(store.ConfigHome()).parent_path().c_str(), 0711);
}

std::string WaylandDesktop::Output(const std::vector<std::string>& argv) const {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";
  const int pid = Spawn(argv, -1, pipeFds[1]);
  // The read loop ends only when no write end is open, so the test's own copy has to go first.
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  // Reads to the end before waitpid: a child with more output than the pipe holds, such as a
  // screenshot, would block in its write and not exit.
  for (ssize_t n; pid >= 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  if (pid >= 0) waitpid(pid, nullptr, 0);
  return output;
}

// Gives the exit code, or -1 when the program did not start or was ended by a signal, so callers
// need only compare with 0.
int WaylandDesktop::Run(const std::vector<std::string>& argv) const {
  const int pid = Spawn(argv, -1, -1);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QImage WaylandDesktop::Screenshot() const {
  // If grim yields nothing the image is null and stays null through the conversion; TrayIcon, Menu
  // and ReadText then report nothing found.
  const std::string png = Output({"grim", "-"});
  return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
      .convertToFormat(QImage::Format_RGB32);
}

std::string WaylandDesktop::ReadText(const QRect& area) const {
  // Screen text is small for OCR: three times larger it reads reliably.
  const QImage shot = Screenshot().copy(area);
  // A null area reads the whole screen, because QImage::copy takes a null rectangle for the entire
  // image. The file is overwritten by each call.
  const std::string path = folder_ + "/text.png";
  if (shot.isNull() || !shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .save(QString::fromStdString(path), "PNG"))
    return "";
  chmod(path.c_str(), 0644);
  return Output({"tesseract", path, "-"});
}

std::vector<WaylandWindow> WaylandDesktop::Windows(int pid) const {
  // Output that is no JSON parses to an empty object, so a failed swaymsg looks the same as a
  // process without visible windows.
  std::vector<WaylandWindow> windows;
  CollectWindows(
      QJsonDocument::fromJson(QByteArray::fromStdString(Output({"swaymsg", "-r", "-t", "get_tree"}))).object(), pid,
      windows);
  return windows;
}

// Sends one command and waits for its one reply, so a true result means the tool has confirmed the
// command before the next is sent.
bool WaylandDesktop::Pointer(const std::string& line) {
  const std::string sent = line + "\n";
  if (pointerIn_ < 0 || write(pointerIn_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return false;
  return ReadLine(pointerOut_, 5000) == "ok";
}

bool WaylandDesktop::MovePointer(QPoint at) {
  return Pointer("move " + std::to_string(at.x()) + " " + std::to_string(at.y()));
}

bool WaylandDesktop::Click(QPoint at, const std::string& button) {
  // A failed move sends no click, which would otherwise land wherever the pointer was.
  return MovePointer(at) && Pointer("click " + button);
}

// wtype drops the first key of a call that comes at once: each key waits a little after the last.
bool WaylandDesktop::Type(const std::string& text) const { return Run({"wtype", "-d", "20", "-s", "50", text}) == 0; }

bool WaylandDesktop::Key(const std::string& key) const { return Run({"wtype", "-s", "50", "-k", key}) == 0; }

bool WaylandDesktop::Chord(const std::string& modifier, const std::string& key) const {
  // -M presses the modifier and -m releases it: "ctrl" and "a" give ctrl down, a, ctrl up, so
  // nothing stays held for later keys.
  return Run({"wtype", "-s", "50", "-M", modifier, "-k", key, "-m", modifier}) == 0;
}

QRect WaylandDesktop::TrayIcon() const {
  const QImage screen = Screenshot();
  if (screen.isNull()) return {};
  // The bar's own colour is flat; the face is what differs from it at the right end.
  const QRgb bar = screen.pixel(kWidth / 2, kBarHeight / 2);
  // Grows to enclose each differing pixel in the bar's last 64 columns, x from 576 to 639.
  QRect box;
  for (int y = 0; y < kBarHeight; ++y)
    for (int x = kWidth - 64; x < kWidth; ++x)
      if (screen.pixel(x, y) != bar) box |= QRect(x, y, 1, 1);
  // For a face at x 600 to 615 the centre is 607, and 607 - 7 gives back 600. A face whose edge
  // pixels match the bar still yields a 16 x 16 square around what was seen.
  return box.isEmpty() ? QRect() : QRect(box.center().x() - 7, box.center().y() - 7, 16, 16);
}

QRect WaylandDesktop::Menu() const {
  const QImage screen = Screenshot();
  QRect box;
  // Rows of the menu hold a long run of its background; the face's white marks and the pointer do not. The
  // menu hangs below the tray, at the screen's right end, over any window.
  for (int y = kBarHeight / 2; y < screen.height(); ++y) {
    int run = 0;
    // x goes one past the last column so that a run touching the screen's edge is closed and
    // counted too.
    for (int x = 0; x <= screen.width(); ++x) {
      if (x < screen.width() && IsMenuBackground(screen.pixel(x, y))) {
        ++run;
        continue;
      }
      // A run from 480 that ends at x = 630 adds 150 pixels of that row, since 630 is at least
      // 576. A light run ending at x = 500, as in a window, is left out.
      if (run >= 40 && x >= kWidth - 64) box |= QRect(x - run, y, run, 1);
      run = 0;
    }
  }
  // A light patch at most 40 pixels high counts as no menu.
  return box.height() > 40 ? box : QRect();
}

std::vector<QPoint> WaylandDesktop::MenuItems() const {
  const QRect menu = Menu();
  // Needed before the copy below, which would take a null rectangle for the whole screen. The
  // pixels come from a second screenshot, so the rows are right only if the menu has not moved
  // since Menu looked.
  if (menu.isEmpty()) return {};
  return MenuItemRows(Screenshot().copy(menu), menu, IsMenuText, 2);
}
