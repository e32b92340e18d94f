// The real executable on a desktop with a window manager and a tray, shown a certificate it cannot
// verify: the box on the screen (read as a screen reader reads it) gives the reason and the fingerprint,
// Yes clicked with the mouse pins it in the store and the check goes on, Check Now from the tray menu then
// passes without a box, a changed certificate asks again and No gives the error face. With Error Messages
// off only a check the user started asks. Settings shows the pin and forgets it on OK only; the check
// that OK starts then asks again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "res/resource.h"
#include "support/desktop.h"
#include "support/program_process.h"
#include "support/screen_reader.h"
#include "support/screenshot.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "testing.h"

namespace {

using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::TlsServer;

constexpr int kWaitMs = 20000;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TrustPrompt : public ::testing::Test {
 protected:
  void Start(bool errorMessages, bool fastClock = false) {
    ASSERT_TRUE(desktop.Ready());
    ASSERT_TRUE(desktop.StartWindowManager());
    ASSERT_TRUE(reader.Ready());
    store.Put("POPAddress", "127.0.0.1");
    store.Put("Port", std::to_string(server.Port()));
    store.Put("User", "bob");
    store.Put("Password", "secret");
    store.Put("Security", "1");
    store.Put("Logging", "on");
    store.Put("ErrorMessages", errorMessages ? "on" : "off");
    ProgramEnv env{desktop.Environment()};
    // No certificate the test server shows is trusted but by its pin.
    env.set["SSL_CERT_FILE"] = "/nonexistent";
    env.set["SSL_CERT_DIR"] = "/nonexistent";
    if (fastClock) {
      // Thirty times as fast: the check's 60 s deadline passes in 2 s.
      env.set["LD_PRELOAD"] = "/usr/$LIB/faketime/libfaketime.so.1";
      env.set["FAKETIME"] = "+0 x30";
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.set["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    }
    program = std::make_unique<ProgramProcess>(store, env);
  }
  void TearDown() override {
    if (!program) return;
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(), 0);
  }

  // The tray icon bears the program's name too: a box is a window of that name that is not the icon.
  bool BoxOnScreen() const {
    std::istringstream ids(desktop.Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell$"}));
    const std::string icon = desktop.TrayIconWindowId();
    for (std::string id; std::getline(ids, id);)
      if (id != icon) return true;
    return false;
  }
  // What the screen shows once a box on it says this; a failure and what it showed last on timeout.
  std::vector<ScreenElement> WaitForBoxSaying(const std::string& text) {
    std::vector<ScreenElement> elements;
    if (!platform_testing::PumpUntil(
            [&] {
              elements = reader.Elements();
              return BoxOnScreen() && TextOf(elements, "alert message").find(text) != std::string::npos;
            },
            kWaitMs))
      ADD_FAILURE() << "no box saying " << text;
    return elements;
  }
  void Click(QPoint at, int button) const {
    ASSERT_EQ(desktop.Run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                           std::to_string(button)}),
              0);
  }
  void ClickOn(const std::vector<ScreenElement>& elements, const std::string& role, const std::string& name) {
    const ScreenElement* element = Find(elements, role, name);
    ASSERT_NE(element, nullptr) << role << " " << name;
    Click(element->extents.center(), 1);
  }
  QPoint TrayIcon() const { return Desktop::FindTrayIcon(desktop.Screenshot()).center(); }
  int Face() const { return test_support::TrayFace(desktop.Screenshot()); }
  bool WaitForFace(int icon) const {
    return platform_testing::PumpUntil([&] { return Face() == icon; }, kWaitMs);
  }
  bool WaitForLogged(const std::string& line, int times) const {
    return platform_testing::PumpUntil([&] { return Occurrences(program->Log(), line) >= times; }, kWaitMs);
  }
  // A right click on the face; the tray menu's six item rows (Check Now first), empty when none came.
  std::vector<QPoint> OpenTrayMenu() {
    Click(TrayIcon(), 3);
    std::vector<QPoint> items;
    if (!platform_testing::PumpUntil(
            [&] {
              for (const QRect& window : desktop.WindowsOfClass("tindrell"))
                if (window.height() > Desktop::kTrayArea.height()) items = desktop.MenuItems(window);
              return items.size() == 6;
            },
            kWaitMs))
      items.clear();
    return items;
  }
  // Settings from the tray menu, once it shows the shown account's pin as this text (empty: none).
  std::vector<ScreenElement> OpenSettingsShowing(const std::string& pinned) {
    std::vector<QPoint> items = OpenTrayMenu();
    if (items.empty()) {
      ADD_FAILURE() << "no tray menu";
      return {};
    }
    Click(items[2], 1);  // Check Now, Run Program, Settings
    return WaitForSettingsShowing(pinned);
  }
  std::vector<ScreenElement> WaitForSettingsShowing(const std::string& pinned) {
    std::vector<ScreenElement> elements;
    if (!platform_testing::PumpUntil(
            [&] {
              elements = reader.Elements();
              const ScreenElement* label = Find(elements, "label", "Certificate:");
              if (!label || !Find(elements, "push button", "Forget")) return false;
              // The pin's label is the one right of "Certificate:", on its line.
              std::string shown;
              for (const ScreenElement& e : elements)
                if (e.role == "label" && e.extents.left() > label->extents.right() &&
                    e.extents.center().y() == label->extents.center().y())
                  shown = e.name;
              return shown == pinned;
            },
            kWaitMs))
      ADD_FAILURE() << "no Settings showing the pin \"" << pinned << "\"";
    return elements;
  }
  bool SettingsOpen() const {
    return !desktop.Output({"xdotool", "search", "--onlyvisible", "--name", "^Tindrell Settings$"}).empty();
  }
  std::string Question(const std::string& reason, ServerCertificate which) const {
    return reason + "\n\nServer: 127.0.0.1\nSHA-256: " + certificates.Fingerprint(which) +
           "\n\nTrust this certificate for this server from now on?\n";
  }

  TestCertificates certificates;
  Desktop desktop{Desktop::kXEmbedTray};
  ScreenReader reader{desktop};
  TlsServer server{test_support::Pop3OverTls(certificates.CertificateFile(ServerCertificate::kSelfSigned),
                                             certificates.KeyFile(ServerCertificate::kSelfSigned))};
  TempStore store;
  std::unique_ptr<ProgramProcess> program;
};

const char kUntrusted[] = "The server's certificate is not trusted.";

TEST_F(TrustPrompt, YesPinsTheCertificateTheNextCheckIsSilentAndAChangedOneAsksAgain) {
  Start(/*errorMessages=*/true);
  // The check at start: Error Messages is on, so the box asks.
  std::vector<ScreenElement> screen = WaitForBoxSaying("from now on?");
  EXPECT_EQ(TextOf(screen, "alert message"), Question(kUntrusted, ServerCertificate::kSelfSigned));
  ClickOn(screen, "push button", "Yes");
  EXPECT_TRUE(WaitForFace(IDI_MAIL));
  EXPECT_EQ(store.Get("CertificatePin"), certificates.Fingerprint(ServerCertificate::kSelfSigned));

  // Check Now from the tray menu: the pinned certificate passes without a box.
  std::vector<QPoint> items = OpenTrayMenu();
  ASSERT_EQ(items.size(), 6u);
  Click(items[0], 1);
  ASSERT_TRUE(WaitForLogged("Certificate trusted by its pin", 1)) << program->Log();
  ASSERT_TRUE(WaitForLogged("send QUIT", 2)) << program->Log();
  EXPECT_FALSE(BoxOnScreen());
  EXPECT_TRUE(WaitForFace(IDI_MAIL));

  // Another certificate: a click on the tray, the box says it changed; No gives the error and its box.
  server.UseCertificate(certificates.CertificateFile(ServerCertificate::kGood),
                        certificates.KeyFile(ServerCertificate::kGood));
  Click(TrayIcon(), 1);
  screen = WaitForBoxSaying("from now on?");
  EXPECT_EQ(TextOf(screen, "alert message"),
            Question(std::string("The server's certificate has changed.\n") + kUntrusted, ServerCertificate::kGood));
  ClickOn(screen, "push button", "No");
  // The good certificate comes alone from an authority nobody here trusts: a chain that ends short.
  screen = WaitForBoxSaying("Security Error: 0x800B010A");
  ClickOn(screen, "push button", "OK");
  EXPECT_TRUE(WaitForFace(IDI_NETERROR));
  EXPECT_EQ(store.Get("CertificatePin"), certificates.Fingerprint(ServerCertificate::kSelfSigned));
  std::vector<std::string> lines = server.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "USER bob\r\n"), 2) << "no login on the refused certificate";
}

// The user may take their time: the deadline waits while the question is open, and a late Yes still pins.
TEST_F(TrustPrompt, ALateYesPinsTheCertificateAndTheCheckGoesOn) {
  Start(/*errorMessages=*/true, /*fastClock=*/true);
  std::vector<ScreenElement> screen = WaitForBoxSaying("from now on?");
  // Three seconds here are ninety of the program's, past its deadline.
  platform_testing::Pump(3000);
  EXPECT_EQ(program->Log().find("No answer from the server."), std::string::npos) << program->Log();
  EXPECT_NE(Face(), IDI_NETERROR);
  ClickOn(screen, "push button", "Yes");
  EXPECT_TRUE(WaitForFace(IDI_MAIL));
  EXPECT_EQ(store.Get("CertificatePin"), certificates.Fingerprint(ServerCertificate::kSelfSigned));
  ASSERT_TRUE(WaitForLogged("send QUIT", 1)) << program->Log();
}

// What a user expects after answering No with Error Messages off: the error face, no second box.
TEST_F(TrustPrompt, WithErrorMessagesOffAClickOnTheTrayAsksAndNoGivesTheErrorFaceAlone) {
  Start(/*errorMessages=*/false);
  // The check at start was nobody's request: no box, the error face.
  EXPECT_TRUE(WaitForFace(IDI_NETERROR));
  EXPECT_TRUE(WaitForLogged("Security Error: 0x800B0109", 1)) << program->Log();
  EXPECT_FALSE(BoxOnScreen());

  Click(TrayIcon(), 1);
  std::vector<ScreenElement> screen = WaitForBoxSaying("from now on?");
  EXPECT_EQ(TextOf(screen, "alert message"), Question(kUntrusted, ServerCertificate::kSelfSigned));
  EXPECT_EQ(Face(), IDI_CHECKING);
  ClickOn(screen, "push button", "No");
  ASSERT_TRUE(WaitForLogged("Security Error: 0x800B0109", 2)) << program->Log();
  // The face turns red only after a box of the error would have closed.
  EXPECT_TRUE(WaitForFace(IDI_NETERROR));
  EXPECT_FALSE(BoxOnScreen());
  EXPECT_EQ(store.Get("CertificatePin"), "");
  EXPECT_TRUE(server.Lines().empty());
}

// Forget clears the shown account's pin in the dialog's copy: Cancel keeps it in force and stored, OK
// stores it empty and starts a check, which asks about the certificate as about one never seen.
TEST_F(TrustPrompt, ForgetInSettingsClearsThePinOnOkAndTheNextCheckAsksAgain) {
  const std::string fingerprint = certificates.Fingerprint(ServerCertificate::kSelfSigned);
  store.Put("CertificatePin", fingerprint);
  Start(/*errorMessages=*/false);
  ASSERT_TRUE(WaitForLogged("Certificate trusted by its pin", 1)) << program->Log();
  EXPECT_TRUE(WaitForFace(IDI_MAIL));
  const std::string shown = fingerprint.substr(0, 4) + " " + fingerprint.substr(4, 4) + " " + fingerprint.substr(8, 4) +
                            " " + fingerprint.substr(12, 4);

  std::vector<ScreenElement> screen = OpenSettingsShowing(shown);
  const ScreenElement* dialog = Find(screen, "dialog", "Tindrell Settings");
  if (dialog)
    desktop.Screenshot()
        .copy(dialog->extents)
        .save(QString::fromStdString(test_support::ScreenshotPath("settings_pinned")));
  ClickOn(screen, "push button", "Forget");
  screen = WaitForSettingsShowing("");
  ClickOn(screen, "push button", "Cancel");
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return !SettingsOpen(); }, kWaitMs));
  EXPECT_EQ(store.Get("CertificatePin"), fingerprint);

  screen = OpenSettingsShowing(shown);
  ClickOn(screen, "push button", "Forget");
  screen = WaitForSettingsShowing("");
  ClickOn(screen, "push button", "OK");
  screen = WaitForBoxSaying("from now on?");
  EXPECT_EQ(store.Get("CertificatePin"), "");
  EXPECT_EQ(TextOf(screen, "alert message"), Question(kUntrusted, ServerCertificate::kSelfSigned));
  ClickOn(screen, "push button", "No");
  ASSERT_TRUE(WaitForLogged("Security Error: 0x800B0109", 1)) << program->Log();
  EXPECT_TRUE(WaitForFace(IDI_NETERROR));
  EXPECT_EQ(store.Get("CertificatePin"), "");
  EXPECT_EQ(Occurrences(program->Log(), "Certificate trusted by its pin"), 1) << program->Log();
}

}  // namespace
