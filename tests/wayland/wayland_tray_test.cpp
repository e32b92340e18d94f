// The real executable on a Wayland desktop (sway with waybar as the StatusNotifierItem host), used with
// the tests' pointer and keyboard as a user would: the face and its tip in waybar's tray, a left click
// that checks, the menu waybar draws from the item's exported menu and its items, Settings as a Wayland
// window that takes typed text, a box and the trust question answered from the keyboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <memory>

#include "support/desktop.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/screenshot.h"
#include "support/sni_watcher.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"
#include "wayland/wayland_desktop.h"

namespace {

constexpr int kWaitMs = 15000;

QImage Face(const char* name) {
  return QImage(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/res/" + name + ".ico"))
      .convertToFormat(QImage::Format_ARGB32);
}

// Where the screen shows the face pixel for pixel in the bar, or null.
QRect FaceInBar(const QImage& screen, const QImage& face) {
  for (int y = 0; y + 16 <= WaylandDesktop::kBarHeight; ++y)
    for (int x = WaylandDesktop::kWidth - 64; x + 16 <= WaylandDesktop::kWidth; ++x)
      if (test_support::IconMismatches(screen, QPoint(x, y), face) == 0) return QRect(x, y, 16, 16);
  return {};
}

void Save(const QImage& image, const std::string& name) {
  QDir().mkpath(QString::fromStdString(std::string(TINDRELL_BINARY_DIR) + "/shots"));
  image.save(QString::fromStdString(test_support::ScreenshotPath(name)), "PNG");
}

class WaylandTray : public ::testing::Test {
 protected:
  ~WaylandTray() override { QDBusConnection::disconnectFromBus("wayland-test"); }
  void SetUp() override { ASSERT_TRUE(desktop.Ready()) << "sway, waybar or the virtual pointer did not start"; }

  void Start(ProgramEnv env = {}) {
    desktop.Share(store);
    ProgramEnv onDesktop = desktop.ProgramEnvironment();
    for (const auto& [name, value] : env.set) onDesktop.set[name] = value;
    program = std::make_unique<ProgramProcess>(store, onDesktop);
    ASSERT_TRUE(platform_testing::PumpUntil([&] { return !Items().isEmpty(); }, kWaitMs)) << "no item in waybar";
    item = Items().front();
  }

  void TearDown() override {
    if (!program || !program->Running()) return;
    program->Signal(SIGTERM);
    EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program->Running(); }, 5000));
    EXPECT_EQ(program->WaitExit(), 0);
  }

  // The items registered with waybar's watcher.
  QStringList Items() {
    QDBusMessage get = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierWatcher") << QString("RegisteredStatusNotifierItems");
    QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
  }

  QString MenuPath() {
    const int slash = item.indexOf('/');
    QDBusMessage get =
        QDBusMessage::createMethodCall(item.left(slash), item.mid(slash), "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierItem") << QString("Menu");
    QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  }

  // Checks started, by the log.
  int Checks() const {
    const std::string log = program->Log();
    int n = 0;
    for (size_t at = log.find(": connect\n"); at != std::string::npos; at = log.find(": connect\n", at + 1)) ++n;
    return n;
  }

  QPoint Icon() { return desktop.TrayIcon().center(); }

  // The menu's rows once waybar shows them. Waybar makes its menu of an item on the first right click and
  // pops it up before the item's layout has come, so that first one opens empty: a click beside it closes
  // it and it is opened again, as a user would.
  std::vector<QPoint> OpenMenu() {
    std::vector<QPoint> rows;
    for (int attempt = 0; attempt < 4 && rows.size() != 6; ++attempt) {
      if (attempt) {
        EXPECT_TRUE(desktop.Click(kBeside, "left"));
      }
      EXPECT_TRUE(desktop.Click(Icon(), "right"));
      platform_testing::PumpUntil([&] { return (rows = desktop.MenuItems()).size() == 6; }, 3000);
    }
    return rows;
  }

  // A place on the screen where nothing is.
  static constexpr QPoint kBeside{WaylandDesktop::kWidth / 4, WaylandDesktop::kHeight - 20};

  std::vector<WaylandWindow> WindowsTitled(const std::string& title) {
    std::vector<WaylandWindow> found;
    for (const WaylandWindow& window : desktop.Windows(program->Pid()))
      if (window.title == title) found.push_back(window);
    return found;
  }

  bool WaitForWindow(const std::string& title) {
    return platform_testing::PumpUntil([&] { return !WindowsTitled(title).empty(); }, kWaitMs);
  }
  bool WaitWindowGone(const std::string& title) {
    return platform_testing::PumpUntil([&] { return WindowsTitled(title).empty(); }, kWaitMs);
  }

  WaylandDesktop desktop;
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(desktop.BusAddress()), "wayland-test");
  SniWatcher reader{desktop.BusAddress()};
  TempStore store;
  std::unique_ptr<ProgramProcess> program;
  QString item;
};

TEST_F(WaylandTray, TheFaceAndTipShowInWaybarAndALeftClickChecks) {
  test_support::Pop3Server server(test_support::GoodScript(2));
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  Start();
  ASSERT_TRUE(
      platform_testing::PumpUntil([&] { return reader.ToolTipTitle(item).endsWith("- 2 messages waiting"); }, kWaitMs))
      << reader.ToolTipTitle(item).toStdString();
  QRect face;
  EXPECT_TRUE(platform_testing::PumpUntil(
      [&] { return !(face = FaceInBar(desktop.Screenshot(), Face("mail"))).isNull(); }, kWaitMs))
      << "waybar does not show the mail face";
  // Resting on the face, the pointer brings up waybar's tip, which says what the item's tip does. A tip
  // that a busy bar let go comes again when the pointer comes back.
  const QRect tipArea(WaylandDesktop::kWidth - 320, WaylandDesktop::kBarHeight, 320, 48);
  std::string tip;
  bool tipRead = false;
  for (int attempt = 0; attempt < 3 && !tipRead; ++attempt) {
    EXPECT_TRUE(desktop.MovePointer(kBeside));
    EXPECT_TRUE(desktop.MovePointer(face.center()));
    tipRead = platform_testing::PumpUntil(
        [&] { return (tip = desktop.ReadText(tipArea)).find("2 messages waiting") != std::string::npos; }, 5000);
  }
  EXPECT_TRUE(tipRead) << tip;
  if (!tipRead) Save(desktop.Screenshot(), "wayland_tip_missing");
  Save(desktop.Screenshot().copy(WaylandDesktop::kWidth - 320, 0, 320, 80), "wayland_tray");

  ASSERT_EQ(server.Connections(), 1);
  EXPECT_TRUE(desktop.Click(face.center(), "left"));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return server.Connections() == 2; }, kWaitMs));
  // A click is no gesture of a window: nothing of the program shows on the screen.
  EXPECT_TRUE(desktop.Windows(program->Pid()).empty());
}

TEST_F(WaylandTray, TheMenuIsTheItemsExportedMenuAndCheckNowSettingsAndExitWork) {
  test_support::Pop3Server server(test_support::GoodScript(1));
  // Loopback, where the server does not listen.
  store.Put("POPAddress", "127.0.0.2");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("Logging", "on");
  Start();
  EXPECT_EQ(MenuPath().toStdString(), "/MenuBar") << "the item exports its menu";

  std::vector<QPoint> rows = OpenMenu();
  ASSERT_EQ(rows.size(), 6u) << "Check Now, Run Program, Settings, About, Close Menu, Exit";
  Save(desktop.Screenshot(), "wayland_menu");
  // Waybar draws the menu: the program shows no window of its own for it.
  EXPECT_TRUE(desktop.Windows(program->Pid()).empty());
  EXPECT_TRUE(desktop.Click(rows[0], "left"));  // Check Now, against an address where no server listens
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return Checks() == 2; }, kWaitMs)) << program->Log();

  rows = OpenMenu();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(desktop.Click(rows[2], "left"));  // Settings
  ASSERT_TRUE(WaitForWindow("Tindrell Settings"));
  const WaylandWindow settings = WindowsTitled("Tindrell Settings").front();
  EXPECT_EQ(settings.shell, "xdg_shell");
  // The focus starts in the server's address.
  EXPECT_TRUE(desktop.Chord("ctrl", "a"));
  EXPECT_TRUE(desktop.Type("127.0.0.1"));
  Save(desktop.Screenshot().copy(settings.rect), "wayland_settings");
  EXPECT_TRUE(desktop.Key("Return"));
  ASSERT_TRUE(WaitWindowGone("Tindrell Settings"));
  EXPECT_EQ(store.Get("POPAddress"), "127.0.0.1");

  // The stored server answers the next Check Now.
  rows = OpenMenu();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(desktop.Click(rows[0], "left"));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return server.Connections() == 1; }, kWaitMs)) << program->Log();
  EXPECT_EQ(Checks(), 3);

  rows = OpenMenu();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(desktop.Click(rows[5], "left"));  // Exit
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program->Running(); }, kWaitMs));
  EXPECT_EQ(program->WaitExit(), 0);
}

TEST_F(WaylandTray, WhileSettingsIsOpenTheMenuShowsNoItems) {
  // A server set (one that refuses), so that Settings only opens when chosen.
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  Start();
  std::vector<QPoint> rows = OpenMenu();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(desktop.Click(rows[2], "left"));
  ASSERT_TRUE(WaitForWindow("Tindrell Settings"));
  EXPECT_TRUE(desktop.Click(Icon(), "right"));
  // The host opens its menu by itself; the program gave it nothing to show.
  EXPECT_FALSE(platform_testing::PumpUntil([&] { return !desktop.MenuItems().empty(); }, 2000));
  EXPECT_TRUE(desktop.Click(kBeside, "left"));
}

// A host that has the program open its menu (the item's ContextMenu, as hosts do that draw no menus) gets the
// program's own: on Wayland a window the compositor places, floating in the menu's size.
TEST_F(WaylandTray, AContextMenuCallOpensTheProgramsOwnMenuAsAFloatingWindow) {
  // A server set (one that refuses): no Settings of the first start among the program's windows.
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  Start();
  ASSERT_TRUE(reader.Click(item, "ContextMenu"));
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return !desktop.Windows(program->Pid()).empty(); }, kWaitMs));
  const WaylandWindow menu = desktop.Windows(program->Pid()).front();
  auto light = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; };
  EXPECT_TRUE(platform_testing::PumpUntil(
      [&] { return CountPixels(desktop.Screenshot(), menu.rect, light) > menu.rect.width() * menu.rect.height() / 2; },
      kWaitMs))
      << "the menu does not show where the compositor put it";
  Save(desktop.Screenshot(), "wayland_own_menu");
  EXPECT_TRUE(menu.floating);
  EXPECT_LT(menu.rect.width(), WaylandDesktop::kWidth / 2);
  EXPECT_LT(menu.rect.height(), WaylandDesktop::kHeight / 2);
  EXPECT_TRUE(desktop.Key("Escape"));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return desktop.Windows(program->Pid()).empty(); }, kWaitMs));
}

TEST_F(WaylandTray, AnErrorBoxAndTheTrustQuestionShowAsWindowsAndTakeTheirAnswers) {
  test_support::TestCertificates certificates;
  using test_support::ServerCertificate;
  test_support::TlsServer tls(test_support::Pop3OverTls(certificates.CertificateFile(ServerCertificate::kSelfSigned),
                                                        certificates.KeyFile(ServerCertificate::kSelfSigned)));
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  store.Put("ErrorMessages", "on");
  ProgramEnv env;
  env.set = {{"SSL_CERT_FILE", "/nonexistent"}, {"SSL_CERT_DIR", "/nonexistent"}};
  Start(env);
  // The first check is refused: its box, a window of the program's own.
  ASSERT_TRUE(WaitForWindow("Tindrell"));
  EXPECT_EQ(WindowsTitled("Tindrell").front().shell, "xdg_shell");
  Save(desktop.Screenshot(), "wayland_box");
  EXPECT_TRUE(desktop.Key("Return"));
  ASSERT_TRUE(WaitWindowGone("Tindrell"));

  // Pointed at the TLS server, a click asks whether to trust its certificate; Yes pins it.
  store.Put("Port", std::to_string(tls.Port()));
  store.Put("Security", "1");
  store.Put("User", "bob");
  store.Put("Password", "secret");
  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(), 0);
  store.Put("ErrorMessages", "off");
  Start(env);
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return reader.ToolTipTitle(item).startsWith("Error:  "); }, kWaitMs));
  EXPECT_TRUE(desktop.Click(Icon(), "left"));
  ASSERT_TRUE(WaitForWindow("Tindrell"));
  Save(desktop.Screenshot(), "wayland_trust_question");
  EXPECT_TRUE(desktop.Key("y"));
  ASSERT_TRUE(WaitWindowGone("Tindrell"));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return store.Has("CertificatePin"); }, kWaitMs));
  EXPECT_TRUE(
      platform_testing::PumpUntil([&] { return reader.ToolTipTitle(item).endsWith("- 2 messages waiting"); }, kWaitMs))
      << reader.ToolTipTitle(item).toStdString();
}

}  // namespace
