// Installing as a Linux user does: the installed tree, the Debian package, and where an installed copy logs.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <map>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/program_process.h"
#include "support/wine.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and returns its exit status, or -1 when no pipe opens or a
// signal ended it. The appended 2>&1 binds to the last command of a list only: in "cd x && cpack"
// it is cpack's errors that land in *output, so a command with redirections of its own needs
// braces around it.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  // Reads to the end before pclose: a child with more output than the pipe holds would otherwise
  // block or die of SIGPIPE.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every install from this build (`cmake --install`, cpack's) writes its manifest into the build
// folder, which the uninstall reads: one at a time.
class InstallLock {
 public:
  // Each lock opens the file anew, and flock ties the lock to that opening, so it holds between
  // processes and within one. Taking a second InstallLock while holding the first therefore waits
  // forever. O_CLOEXEC keeps commands started meanwhile from inheriting the lock and holding it
  // past the destructor.
  InstallLock() : fd_(open(TINDRELL_BINARY_DIR "/install.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    flock(fd_, LOCK_EX);
  }
  ~InstallLock() { close(fd_); }

 private:
  int fd_;
};

// Builds the Debian package into out; the .deb's path, or empty (with cpack's output in *output).
std::string BuildPackage(const TempDir& out, std::string* output) {
  InstallLock oneAtATime;
  if (Shell("cd " TINDRELL_BINARY_DIR " && cpack -G DEB -B " + out.Path(), output) != 0) return "";
  for (const auto& file : fs::directory_iterator(out.Path())) {
    if (file.path().extension() == ".deb") return file.path().string();
  }
  return "";
}

// The value of the first line that starts with "key=", or empty. Matching at position 0 keeps
// "TryExec=" from answering for "Exec"; for "Exec=abc" the value starts at 4 + 1 = 5.
std::string ValueOf(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

TEST(Install, PutsTheProgramItsDesktopEntryAndItsIconWhereDesktopsFindThem) {
  TempDir prefix;
  std::string output;
  InstallLock oneAtATime;
  ASSERT_EQ(Shell("cmake --install " TINDRELL_BINARY_DIR " --prefix " + prefix.Path(), &output), 0) << output;
  std::string entry = prefix.Path() + "/share/applications/tindrell.desktop";
  ASSERT_EQ(Shell("desktop-file-validate " + entry, &output), 0) << output;
  std::string exec = ValueOf(ReadFileBytes(entry), "Exec");
  struct stat program;
  // The whole Exec value serves as a file name under bin, so an argument or field code added to
  // the entry would fail here.
  ASSERT_EQ(stat((prefix.Path() + "/bin/" + exec).c_str(), &program), 0) << exec;
  EXPECT_TRUE(program.st_mode & S_IXUSR);
  EXPECT_EQ(ReadFileBytes(prefix.Path() + "/share/tindrell/autostart/tindrell.desktop"), ReadFileBytes(entry));
  const std::string icons = prefix.Path() + "/share/icons/hicolor/";
  const std::string name = "/apps/" + ValueOf(ReadFileBytes(entry), "Icon") + ".png";
  QImage face(QString::fromStdString(icons + "16x16" + name));
  ASSERT_EQ(face.size(), QSize(16, 16));
  // The man page is there and formats without a warning.
  const std::string man = prefix.Path() + "/share/man/man1/tindrell.1.gz";
  ASSERT_TRUE(fs::exists(man));
  // The order of the redirections matters: errors go to the pipe first, then the formatted page is
  // dropped. The braces keep Shell's own 2>&1 outside; without them it would send the warnings to
  // /dev/null too, and the output would be empty whatever man said.
  EXPECT_EQ(Shell("{ man --warnings -l " + man + " 2>&1 >/dev/null; }", &output), 0);
  EXPECT_EQ(output, "");
  // Every size is the largest face drawn that fits, scaled by a whole factor, pixel for pixel, centred on
  // transparency.
  QImageReader drawn(TINDRELL_BINARY_DIR "/res/idle.ico");
  std::map<int, QImage> faces;
  for (int i = 0; i < drawn.imageCount() && drawn.jumpToImage(i); ++i) {
    QImage image = drawn.read().convertToFormat(QImage::Format_ARGB32);
    faces[image.width()] = image;
  }
  ASSERT_EQ(faces.size(), 4u);
  for (int size : {22, 24, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    QImage icon(QString::fromStdString(icons + folder + name));
    ASSERT_EQ(icon.size(), QSize(size, size)) << folder;
    // The first face wider than size, then one step back: the largest that fits. This needs at
    // least one face no wider than 22, the smallest size in the list.
    const QImage& source = std::prev(faces.upper_bound(size))->second;
    // Whole-number division: a 16 px face in a 22 px icon would get factor 1 and margin (22 - 16)
    // / 2 = 3.
    const int side = source.width(), factor = size / side, margin = (size - side * factor) / 2;
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int fx = (x - margin) / factor, fy = (y - margin) / factor;
        // The margin tests cannot be left to fx and fy: division rounds toward zero, so with
        // factor 2 a pixel just left of the face gives -1 / 2 = 0 and would count as inside.
        const bool inside = x >= margin && y >= margin && fx < side && fy < side;
        const QRgb want = inside ? source.pixel(fx, fy) : qRgba(0, 0, 0, 0);
        const QRgb got = icon.pixel(x, y);
        // Where the face is transparent only the alpha is compared, since the colour beneath it is
        // never seen.
        wrong += qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want;
      }
    }
    EXPECT_EQ(wrong, 0) << folder << ": pixels that are not the " << side << " px face's";
  }
}

// The README's private install: into a prefix of the user's own, run from there, and its uninstall
// takes everything away again (the folders it made too), leaving what was there before.
TEST(Install, APrivateInstallRunsAndItsUninstallLeavesNothingBehind) {
  TempDir prefix;
  // Another program's entry, there before the install: the uninstall must keep it and the two
  // folders above it.
  const std::string before = prefix.Path() + "/share/applications/other.desktop";
  fs::create_directories(fs::path(before).parent_path());
  WriteFileBytes(before, "");
  // Held to the end of the test: an install in between would replace the manifest the uninstall
  // works from.
  InstallLock oneAtATime;
  CommandResult install = RunCommand({"cmake", "--install", TINDRELL_BINARY_DIR, "--prefix", prefix.Path()}, {}, 60000);
  ASSERT_EQ(install.status, 0) << install.output;
  {
    TempStore store;
    // With --preserve-status, timeout passes on the program's own status instead of 124, so 0
    // below means that it ended properly on SIGTERM.
    CommandResult run = RunCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "timeout", "--preserve-status",
                                    "-s", "TERM", "2", prefix.Path() + "/bin/tindrell"},
                                   {{"XDG_CONFIG_HOME", store.ConfigHome()}, {"XDG_STATE_HOME", store.ConfigHome()}}, 30000);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tray: 10002 Tindrell"), std::string::npos) << run.output;
  }
  CommandResult uninstall = RunCommand({"cmake", "--build", TINDRELL_BINARY_DIR, "--target", "uninstall"}, {}, 60000);
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Path())) left.push_back(entry.path().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{prefix.Path() + "/share", prefix.Path() + "/share/applications", before}));
  EXPECT_FALSE(fs::exists(TINDRELL_BINARY_DIR "/install_manifest.txt"));
}

TEST(Install, TheDebianPackagePassesLintianWithoutErrorsOrWarnings) {
  TempDir out;
  std::string output;
  const std::string deb = BuildPackage(out, &output);
  ASSERT_FALSE(deb.empty()) << output;
  ASSERT_EQ(Shell("command -v lintian"), 0) << "lintian is not installed (tools/setup.sh installs it)";
  // The status is ignored; the lines decide. The options add hints and explanations under other
  // letters, which may appear without failing the test.
  Shell("lintian --pedantic --info --display-experimental " + deb, &output);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
  }
}

TEST(Install, TheDebianPackageInstallsStartsHeadlessAndRemovesWithoutLeftovers) {
  if (geteuid() != 0 || Shell("command -v apt-get") != 0) GTEST_SKIP() << "needs root and apt";
  TempDir out;
  std::string output;
  const std::string deb = BuildPackage(out, &output);
  ASSERT_FALSE(deb.empty()) << output;
  // Other installs on the machine may hold dpkg's lock for a while.
  const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=20 -y -q ";
  ASSERT_EQ(Shell(apt + "install " + deb, &output), 0) << output;
  std::string files;
  // Asked while the package is installed, as dpkg no longer lists its files after the purge.
  Shell("dpkg-query -L tindrell", &files);

  TempStore store;
  std::string xdgState = store.ConfigHome() + "/../state";
  FILE* run = popen(("env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + store.ConfigHome() +
                     " timeout -s TERM 2 /usr/bin/tindrell").c_str(), "r");
  char line[256] = {};
  bool started = run && fgets(line, sizeof line, run) && std::string(line) == "tray: 10002 Tindrell\n";
  // Waits until timeout has ended the program, so the purge does not run beneath a live copy.
  if (run) pclose(run);
  EXPECT_TRUE(started) << line;

  ASSERT_EQ(Shell(apt + "purge tindrell", &output), 0) << output;
  std::istringstream listed(files);
  for (std::string path; std::getline(listed, path);) {
    // The list also names shared folders such as /usr, which rightly stay; only paths with the
    // program's name must be gone.
    if (path.find("tindrell") != std::string::npos) {
      EXPECT_FALSE(fs::exists(path)) << path;
    }
  }
}

TEST(Install, AnInstalledCopyThatCannotWriteBesideItselfLogsToTheUsersStateFolder) {
  TempStore store;
  store.Put("Logging", "on");
  store.Put("POPAddress", "127.0.0.1");
  // The connection to this port is expected to fail, and the error line awaited below shows that
  // the program got as far as a check.
  store.Put("Port", "1");
  TempDir home;
  ProgramProcess::Env installed;
  installed.readOnlyFolder = true;
  installed.set["XDG_STATE_HOME"] = home.Path() + "/state";
  if (geteuid() == 0) {
    // Root writes anywhere: run the installed copy as an ordinary user.
    for (const std::string& path : {home.Path(), store.ConfigHome()}) Shell("chown -R nobody:nogroup " + path);
    // The parent folder still belongs to root; without the right to pass through it, nobody could
    // not reach the store.
    Shell("chmod o+x " + fs::path(store.ConfigHome()).parent_path().string());
    installed.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  }
  ProgramProcess program(store, installed);
  ASSERT_TRUE(program.WaitForLine("tray: 10016"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  EXPECT_EQ(program.Log(), "");
  // Read only after the exit, as the shutdown line is among those looked for.
  std::string log = ReadFileBytes(home.Path() + "/state/Tindrell/Tindrell.log");
  EXPECT_NE(log.find(": Tindrell starting.\n"), std::string::npos);
  EXPECT_NE(log.find(": Tindrell shutting down.\n"), std::string::npos);
}

}  // namespace
