// The real program on each tray host of the desktop tests: trayer at 24 and 34 px, tint2 (a compositing
// tray, 32 px) and xfce4-panel's notification area (a StatusNotifierItem host, its items at 22 and at 32 px).
// On each the face shows pixel for pixel at the largest size drawn that fits the host's, a click checks and the
// program's menu opens on a right press, its Check Now checking and its Settings opening, and none of its items
// while Settings is open; on the XEmbed trays a double click runs the program and the layer's own icon names
// itself to xprop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "support/case_name.h"
#include "support/desktop.h"
#include "support/program_process.h"
#include "support/screenshot.h"
#include "testing.h"
#include "user/icon_handle.h"
#include "resource.h"
#include "win32.h"

namespace {

constexpr int kWaitMs = 10000;

struct HostCase {
  const char* name;
  Desktop::Tray tray;
  int faceSide;  // the largest face drawn that fits the tray's room
  bool ownIcon;  // the layer's XEmbed icon (else the host draws a StatusNotifierItem)
  // Where the menu shows: the program's own window with black text, or the window of the host's process
  // (xfce4-panel's notification area runs in its plugin wrapper) drawing GTK's dark grey.
  const char* menuClass;
  bool (*menuText)(QRgb);
};

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Whether the face shows pixel for pixel with its top left corner at one of the places.
bool Shows(const QImage& shot, const QRect& places, const QImage& face) {
  for (int y = std::max(places.top(), 0); y <= places.bottom() && y + face.height() <= shot.height(); ++y)
    for (int x = std::max(places.left(), 0); x <= places.right() && x + face.width() <= shot.width(); ++x)
      if (test_support::IconMismatches(shot, QPoint(x, y), face) == 0) return true;
  return false;
}

class TrayHosts : public ::testing::TestWithParam<HostCase> {
 protected:
  void SetUp() override { Start(true); }
  // With a server set, one where every check fails at once (the error face); without one, a first start, where
  // Settings opens by itself.
  void Start(bool serverSet) {
    desktop_ = std::make_unique<Desktop>(GetParam().tray);
    ASSERT_TRUE(desktop_->Ready()) << GetParam().name << " did not start";
    if (serverSet) {
      store_.Put("POPAddress", "127.0.0.1");
      store_.Put("Port", "1");
    }
    store_.Put("Logging", "on");
    marker_ = scratch_.Path() + "/ran";
    const std::string script = scratch_.Path() + "/program.sh";
    FILE* file = fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fprintf(file, "#!/bin/sh\necho ran > '%s'\n", marker_.c_str());
    fclose(file);
    chmod(script.c_str(), 0755);
    store_.Put("ProgramFile", script);
    program_ = std::make_unique<ProgramProcess>(store_, ProgramEnv{desktop_->Environment()});
    if (serverSet) {
      ASSERT_TRUE(WaitForChecks(1));
    }
  }
  // The Settings window's id, once it shows.
  std::string SettingsWindow() {
    std::string id;
    platform_testing::PumpUntil(
        [&] {
          id = desktop_->Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell Settings$"});
          return !id.empty();
        },
        kWaitMs);
    return id.substr(0, id.find('\n'));
  }
  // The layer's own icon names itself to xprop as the program's windows do.
  void ExpectNamed();
  void TearDown() override {
    if (program_) program_->Signal(SIGTERM);
  }
  bool WaitForChecks(int count) {
    return platform_testing::PumpUntil(
        [&] { return Occurrences(program_->Log(), "Resolve host name") >= count; }, kWaitMs);
  }
  // The face as the tray shows it: the layer's window, or the face's colours in the host's panel.
  QRect Face() {
    if (GetParam().ownIcon) return desktop_->TrayIconWindow();
    const QImage shot = desktop_->Screenshot();
    QRect face;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (QRgb c = shot.pixel(x, y); IsRed(c) || IsYellow(c) || IsGreen(c)) face |= QRect(x, y, 1, 1);
    return face.width() >= 12 ? face : QRect();
  }
  // The rows of the menu a right press on the face opens.
  std::vector<QPoint> OpenMenu(const QRect& face) {
    Click(face.center(), 3);
    std::vector<QPoint> items;
    platform_testing::PumpUntil(
        [&] {
          for (const QRect& window : desktop_->WindowsOfClass(GetParam().menuClass))
            if (window.height() > 60) items = MenuItemRows(desktop_->Screenshot().copy(window), window, GetParam().menuText, 3);
          return items.size() == 6;
        },
        kWaitMs);
    return items;
  }
  void Click(QPoint at, int button, int repeat = 1) {
    ASSERT_EQ(desktop_->Run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                             "--repeat", std::to_string(repeat), "--delay", "80", std::to_string(button)}),
              0);
  }

  std::unique_ptr<Desktop> desktop_;
  TempStore store_;
  TempDir scratch_;
  std::string marker_;
  std::unique_ptr<ProgramProcess> program_;
};

TEST_P(TrayHosts, TheFaceShowsAtTheSizeTheTrayGivesAndTheIconNamesItself) {
  const HostCase& c = GetParam();
  QRect face;
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return (face = Face()).width() >= 12; }, kWaitMs));
  if (c.ownIcon) ExpectNamed();
  HICON handle = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(IDI_NETERROR), IMAGE_ICON, c.faceSide,
                                               c.faceSide, 0));
  const QImage image = layer::IconFromHandle(handle)->image.convertToFormat(QImage::Format_ARGB32);
  DestroyIcon(handle);
  ASSERT_EQ(image.width(), c.faceSide);
  // The layer's window centres its face; a host places the item's pixmap itself, around the face's colours.
  const QRect places = c.ownIcon ? QRect(face.topLeft() + QPoint((face.width() - c.faceSide) / 2,
                                                                 (face.height() - c.faceSide) / 2), QSize(1, 1))
                                 : face.adjusted(-c.faceSide, -c.faceSide, 0, 0);
  QImage shot;
  EXPECT_TRUE(platform_testing::PumpUntil(
      [&] {
        shot = desktop_->Screenshot().convertToFormat(QImage::Format_ARGB32);
        return Shows(shot, places, image);
      },
      kWaitMs))
      << c.name << ": the " << c.faceSide << " px face is not shown pixel for pixel at " << face.x() << ","
      << face.y() << " " << face.width() << "x" << face.height();
  shot.copy(face.adjusted(-8, -8, 8, 8)).save(QString::fromStdString(test_support::ScreenshotPath(
      std::string("tray-host-") + c.name)));
}

void TrayHosts::ExpectNamed() {
  const std::string props = desktop_->Output({"xprop", "-id", desktop_->TrayIconWindowId()});
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"tindrell\", \"Tindrell\""), std::string::npos) << props;
  EXPECT_NE(props.find("WM_NAME(STRING) = \"Tindrell\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(program_->Pid()) + "\n"), std::string::npos)
      << props;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_NE(props.find("WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\""), std::string::npos) << props;
}

TEST_P(TrayHosts, AClickChecksADoubleClickRunsTheProgramAndTheMenusCheckNowChecks) {
  QRect face;
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return (face = Face()).width() >= 12; }, kWaitMs));
  Click(face.center(), 1);
  EXPECT_TRUE(WaitForChecks(2)) << program_->Log();
  // A StatusNotifierItem host reports no double click.
  if (GetParam().ownIcon) {
    Click(face.center(), 1, 2);
    EXPECT_TRUE(platform_testing::PumpUntil([&] { return std::filesystem::exists(marker_); }, kWaitMs))
        << "the double click ran nothing";
  }

  const int before = Occurrences(program_->Log(), "Resolve host name");
  std::vector<QPoint> items = OpenMenu(face);
  ASSERT_EQ(items.size(), 6u) << "Check Now, Run Program, Settings, About, Close Menu, Exit";
  Click(items[0], 1);
  EXPECT_TRUE(WaitForChecks(before + 1)) << program_->Log();

  // The host's own menu (a panel's plugin menu) has no Settings that opens the program's.
  items = OpenMenu(face);
  ASSERT_EQ(items.size(), 6u);
  Click(items[2], 1);
  EXPECT_FALSE(SettingsWindow().empty()) << "Settings did not open";
}

// The program shows no menu while a dialog is open; a host that draws the menu itself shows none of its items.
TEST_P(TrayHosts, WhileSettingsIsOpenARightPressShowsNoMenuItems) {
  QRect face;
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return (face = Face()).width() >= 12; }, kWaitMs));
  std::vector<QPoint> items = OpenMenu(face);
  ASSERT_EQ(items.size(), 6u);
  Click(items[2], 1);
  ASSERT_FALSE(SettingsWindow().empty());
  // Settings is a window of the same class: only a window that comes with the press is a menu.
  const std::vector<QRect> before = desktop_->WindowsOfClass(GetParam().menuClass);
  Click(face.center(), 3);
  EXPECT_FALSE(platform_testing::PumpUntil(
      [&] {
        for (const QRect& window : desktop_->WindowsOfClass(GetParam().menuClass))
          if (window.height() > 60 && std::find(before.begin(), before.end(), window) == before.end() &&
              !MenuItemRows(desktop_->Screenshot().copy(window), window, GetParam().menuText, 3).empty())
            return true;
        return false;
      },
      2000));
}

// A first start: Settings opens by itself before the menu was ever shown, and the menu opens once it is closed.
class TrayHostsFirstStart : public TrayHosts {
 protected:
  void SetUp() override { Start(false); }
};

TEST_P(TrayHostsFirstStart, TheMenuOpensOnceTheFirstSettingsIsClosed) {
  const std::string settings = SettingsWindow();
  ASSERT_FALSE(settings.empty()) << "Settings did not open by itself";
  ASSERT_EQ(desktop_->Run({"xdotool", "windowfocus", "--sync", settings}), 0);
  ASSERT_EQ(desktop_->Run({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(platform_testing::PumpUntil(
      [&] { return desktop_->Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell Settings$"}).empty(); },
      kWaitMs));
  QRect face;
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return (face = Face()).width() >= 12; }, kWaitMs));
  std::vector<QPoint> items = OpenMenu(face);
  ASSERT_EQ(items.size(), 6u);
  Click(items[2], 1);
  EXPECT_FALSE(SettingsWindow().empty()) << "Settings did not open";
}

const HostCase kHosts[] = {HostCase{"Trayer24", Desktop::kXEmbedTray, 16, true, "tindrell", IsBlack},
                           HostCase{"Trayer34", Desktop::kTallXEmbedTray, 32, true, "tindrell", IsBlack},
                           HostCase{"Tint2", Desktop::kCompositingTray, 32, true, "tindrell", IsBlack},
                           HostCase{"XfcePanel", Desktop::kPanelTray, 16, false, "wrapper-2.0", IsMenuText},
                           HostCase{"XfcePanel32", Desktop::kLargeIconPanelTray, 32, false, "wrapper-2.0", IsMenuText}};

INSTANTIATE_TEST_SUITE_P(Hosts, TrayHosts, ::testing::ValuesIn(kHosts), test_support::CaseName());
INSTANTIATE_TEST_SUITE_P(Hosts, TrayHostsFirstStart, ::testing::ValuesIn(kHosts), test_support::CaseName());

}  // namespace
