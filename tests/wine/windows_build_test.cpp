// The Windows build, tindrell.exe, under Wine on a private desktop with a tray host: its store in
// the registry, its checks against the scripted server and Dovecot and over Schannel, its menu,
// dialogs and launches.
#include "support/regex.h"
// (first, and kept apart from the others: see there)
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/oauth_provider.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "support/wine.h"
#include "wine/wine_screen.h"

extern Desktop* TheDesktop;
extern WinePrefix* ThePrefix;

namespace {

using test_support::GoodScript;
using test_support::Pop3Server;
using test_support::RefusingPort;

// The screen point of a place in a dialog's template (dialog units), from the dialog's client
// rectangle and its template size: the X window Wine makes for a dialog is its client area.
QPoint DialogPoint(const QRect& client, QSize templateSize, QPointF units) {
  return client.topLeft() +
         QPoint(units.x() * client.width() / templateSize.width(), units.y() * client.height() / templateSize.height());
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override { ThePrefix->ClearSettings(); }
  void TearDown() override { program.reset(); }

  void Put(const std::string& name, const std::string& text, const std::string& store = WinePrefix::kUserStore) {
    ThePrefix->PutSetting(name, text, store);
  }
  void PointAt(const std::string& host, int port) {
    Put("POPAddress", host);
    Put("Port", std::to_string(port));
    Put("User", "bob");
    Put("Password", "secret");
    Put("Logging", "on");
  }
  void Start() { program = std::make_unique<WineProgram>(*ThePrefix, TINDRELL_WINDOWS_EXE); }
  void WaitForFace(int icon) {
    ASSERT_TRUE(screen.WaitForFace(icon)) << "the tray shows face " << screen.TrayFace() << ", not " << icon;
  }
  // Right click on the face; the menu's six item rows. Under Wine a right click that comes shortly after
  // the last menu's end may show no menu: the click waits for that menu to be gone, and is tried again
  // while no menu comes, within a bound.
  std::vector<QPoint> OpenMenu() {
    std::vector<QPoint> items;
    Eventually([&] { return screen.WindowsOfClass("tindrell.exe").empty(); }, 5000);
    for (int attempt = 0; attempt < 5 && items.size() != 6; ++attempt) {
      screen.Click(screen.TrayIconCentre(), 3);
      Eventually(
          [&] {
            std::vector<QRect> menus = screen.WindowsOfClass("tindrell.exe");
            items = menus.empty() ? std::vector<QPoint>{} : screen.MenuItems(menus.front());
            return items.size() == 6;
          },
          2000);
    }
    return items;
  }
  // Settings chosen from the tray menu: the dialog's window, empty when it did not come.
  QRect OpenSettings() {
    std::vector<QPoint> items = OpenMenu();
    if (items.size() != 6u) return {};
    screen.Click(items[2], 1);
    return screen.WaitForWindow("Tindrell Settings");
  }
  // The close request of a session that ends: the program leaves by its exit path with 0.
  void ExpectCleanClose() {
    ASSERT_TRUE(program->RequestClose());
    EXPECT_EQ(program->WaitExit(), 0);
    EXPECT_TRUE(program->WaitForLog("Tindrell shutting down.\n", 2000)) << program->Log();
  }

  WineScreen screen{*TheDesktop};
  std::unique_ptr<WineProgram> program;
};

TEST_F(WindowsBuild, AnEmptyStoreIsRepairedInTheRegistryAndNoLogIsWritten) {
  Start();
  ASSERT_TRUE(Eventually([&] { return ThePrefix->GetSetting("Interval") == "5"; }, 15000));
  EXPECT_EQ(ThePrefix->GetSetting("Port"), "110");
  EXPECT_EQ(ThePrefix->GetSetting("ProgramOptions"), "1");
  // Every setting read has its key, as the Linux build's store has its folder; only the repaired
  // ones hold a value.
  std::vector<std::string> names = ThePrefix->SettingNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"Auth", "CertificatePin", "ErrorMessages", "Interval", "Logging", "Name", "Notify",
                                      "OAuthAuthorizeUrl", "OAuthClientId", "OAuthClientSecret", "OAuthDeviceUrl",
                                      "OAuthProvider", "OAuthRefreshToken", "OAuthScope", "OAuthTokenUrl", "POPAddress",
                                      "Password", "Port", "ProgramCmdLine", "ProgramDir", "ProgramFile",
                                      "ProgramOptions", "Protocol", "RunProgram", "Security", "Sound", "SoundFile",
                                      "StartWithSystem", "User", "WhenToNotify", "WhenToPlaySound",
                                      "WhenToRunProgram"}));
  EXPECT_EQ(ThePrefix->GetSetting("POPAddress"), std::nullopt);
  // The user's own store only: a standard user may not write the machine's.
  EXPECT_TRUE(ThePrefix->SettingNames(WinePrefix::kMachineStore).empty());
  EXPECT_TRUE(Eventually([&] { return screen.TrayFace() != 0; }, 5000)) << "one of the five faces";
  ASSERT_TRUE(program->RequestClose());
  EXPECT_EQ(program->WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(program->Folder() + "/Tindrell.log"));
}

// A store set up for the whole machine still counts where the user has no value of their own;
// the user's value wins, and nothing is written machine-wide.
TEST_F(WindowsBuild, ReadsMachineWideValuesTheUserHasNotSetAndWritesOnlyTheUsersStore) {
  RefusingPort refusing;
  Put("Port", std::to_string(refusing.Port()));
  Put("Logging", "on");
  Put("Port", "1", WinePrefix::kMachineStore);
  Put("POPAddress", "127.0.0.1", WinePrefix::kMachineStore);
  Start();
  ASSERT_TRUE(program->WaitForLog("Resolve host name 127.0.0.1:" + std::to_string(refusing.Port()) + "\n"))
      << program->Log();
  ExpectCleanClose();
  std::vector<std::string> machine = ThePrefix->SettingNames(WinePrefix::kMachineStore);
  std::sort(machine.begin(), machine.end());
  EXPECT_EQ(machine, (std::vector<std::string>{"POPAddress", "Port"}));
  EXPECT_EQ(ThePrefix->GetSetting("Port", WinePrefix::kMachineStore), "1");
  EXPECT_EQ(ThePrefix->GetSetting("POPAddress"), std::nullopt) << "not copied until the user saves";
  EXPECT_EQ(ThePrefix->GetSetting("Interval"), "5");
}

// One copy per user: a second start leaves with 0 at once and the first checks.
TEST_F(WindowsBuild, ASecondStartAsksTheFirstToCheckAndLeaves) {
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  Start();
  WaitForFace(IDI_NETERROR);
  const std::string asked = "Second start: checking now.\n";
  EXPECT_EQ(program->Log().find(asked), std::string::npos);
  WineProgram second(*ThePrefix, TINDRELL_WINDOWS_EXE);
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_EQ(second.Log(), "") << "it left before its log";
  ASSERT_TRUE(program->WaitForLog(asked)) << program->Log();
  std::string log = program->Log();
  size_t at = log.find(asked);
  EXPECT_TRUE(Eventually([&] { return program->Log().find("WSA Error: 10061\n", at) != std::string::npos; }, 10000))
      << program->Log();
  ExpectCleanClose();
}

// Explorer restarted for real. Wine 8's new shell broadcasts no "TaskbarCreated", so the test
// broadcasts it as Windows' Explorer does when it starts; the program answers with the entry it
// shows. (Under Wine the old process cannot reach the new shell's tray, as its desktop window
// went with the old explorer.exe; the face itself coming back is the in-process test's.)
TEST_F(WindowsBuild, AnswersTaskbarCreatedAfterExplorerRestarts) {
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  Start();
  WaitForFace(IDI_NETERROR);
  const std::string answered = "Notification area recreated: the entry again.\n";
  ASSERT_EQ(ThePrefix->Run({"taskkill", "/f", "/im", "explorer.exe"}).status, 0);
  ASSERT_TRUE(Eventually([&] { return screen.TrayFace() == 0; }, 5000)) << "the face went with explorer";
  ASSERT_GT(ThePrefix->Start({"explorer.exe", "/desktop"}, ThePrefix->DriveC("explorer-output.txt")), 0);
  if (!program->WaitForLog(answered, 2000)) {
    CommandResult posted = ThePrefix->Run({TINDRELL_WINDOWS_BUILD_DIR "/post_registered.exe", "TaskbarCreated"});
    ASSERT_EQ(posted.status, 0) << posted.output;
  }
  EXPECT_TRUE(program->WaitForLog(answered, 2000)) << program->Log();
  EXPECT_TRUE(program->Running());
}

// "Start with Windows" in Settings writes the user's Run value with the quoted path, and
// unchecked removes it.
TEST_F(WindowsBuild, StartWithWindowsWritesAndRemovesTheUsersRunValue) {
  const std::string run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ThePrefix->Run({"reg", "delete", run, "/v", "Tindrell", "/f"});
  // A server that refuses: Settings only opens when chosen from the menu.
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  Start();
  WaitForFace(IDI_NETERROR);
  // The check box: 92, 236, 78 x 10 in the 228 x 282 template; OK at 56, 260, 50 x 14.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    QRect dialog = OpenSettings();
    ASSERT_FALSE(dialog.isEmpty());
    screen.Click(DialogPoint(dialog, QSize(228, 282), QPointF(97, 241)), 1);
    if (on) screen.Shoot(dialog, "wine_settings_start_with_windows");
    screen.Click(DialogPoint(dialog, QSize(228, 282), QPointF(81, 267)), 1);
    ASSERT_TRUE(Eventually([&] { return screen.WindowNamed("Tindrell Settings").isEmpty(); }, 5000));
    CommandResult query = ThePrefix->Run({"reg", "query", run, "/v", "Tindrell"});
    EXPECT_EQ(ThePrefix->GetSetting("StartWithSystem"), on ? "on" : "off");
    if (on) {
      EXPECT_EQ(query.status, 0) << query.output;
      EXPECT_NE(query.output.find("REG_SZ    \"" + WindowsPath(program->Folder() + "/tindrell.exe") + "\""),
                std::string::npos)
          << query.output;
    } else {
      EXPECT_NE(query.status, 0) << query.output;
    }
  }
  ExpectCleanClose();
}

struct CheckCase {
  const char* name;
  bool dovecot;  // else the scripted server
  int count;
  int face;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class WindowsBuildCheck : public WindowsBuild, public ::testing::WithParamInterface<CheckCase> {
 protected:
  static void SetUpTestSuite() { dovecot = std::make_unique<Dovecot>(std::vector<Mailbox>{{"bob", "secret", 3}}); }
  static void TearDownTestSuite() { dovecot.reset(); }
  static std::unique_ptr<Dovecot> dovecot;
};

std::unique_ptr<Dovecot> WindowsBuildCheck::dovecot;

// Windows' own line end on every line: CR LF, never CR CR LF or a bare LF.
bool EachLineEndsInOneCrLf(const std::string& bytes) {
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
    if (at == 0 || bytes[at - 1] != '\r' || (at >= 2 && bytes[at - 2] == '\r')) return false;
  return !bytes.empty() && bytes.back() == '\n';
}

TEST_P(WindowsBuildCheck, ShowsTheCountAndLogsTheWholeExchangeWithThePasswordHidden) {
  const CheckCase& c = GetParam();
  std::unique_ptr<Pop3Server> scripted;
  int port = 0;
  if (c.dovecot) {
    std::string why;
    ASSERT_TRUE(dovecot->Started(&why)) << why;
    port = dovecot->Port();
  } else {
    scripted = std::make_unique<Pop3Server>(GoodScript(c.count));
    port = scripted->Port();
  }
  PointAt("127.0.0.1", port);
  Start();
  WaitForFace(c.face);
  ASSERT_TRUE(program->WaitForLog("Disconnecting\n")) << program->Log();
  std::string log = program->Log();
  std::vector<std::string> exchange = {"Tindrell starting.\n",
                                       "Resolve host name 127.0.0.1:" + std::to_string(port) + "\n",
                                       "connect\n",
                                       "Wait for FD_CONNECT\n",
                                       "Connected.\n",
                                       "OnFDRead\n",
                                       "recv: +OK",
                                       "send USER bob\n",
                                       "recv: +OK",
                                       "send PASS\n",
                                       "recv: +OK",
                                       "send STAT\n",
                                       "recv: +OK " + std::to_string(c.count) + " ",
                                       "send QUIT\n",
                                       "recv: +OK",
                                       "Disconnecting\n"};
  EXPECT_TRUE(LoggedInOrder(log, exchange));
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  const std::string bytes = ReadFileBytes(program->Folder() + "/Tindrell.log");
  EXPECT_TRUE(EachLineEndsInOneCrLf(bytes)) << bytes;
  std::regex stamp(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}: Tindrell starting\\.");
  EXPECT_TRUE(std::regex_match(log.substr(0, log.find('\n')), stamp)) << log;
  if (scripted) {
    std::vector<std::string> lines = scripted->Lines();
    // The unique ids are asked for only when there is mail.
    std::vector<std::string> expected = {"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"};
    if (c.count == 0) expected.erase(expected.begin() + 3);
    EXPECT_EQ(lines, expected);
  }
  // The time's digits are read by OCR, which can mistake a 0 for a 6; the time's format is the Linux tests' concern.
  std::regex expected("Tindrell - [0-9]{1,2}:[0-9]{2}:[0-9]{2} (AM|PM) - " + std::to_string(c.count) +
                      " messages waiting");
  auto matches = [&](const std::string& read) { return std::regex_match(read, expected); };
  std::string tip = screen.ReadTip(std::string("wine_tip_") + c.name, matches);
  EXPECT_TRUE(matches(tip)) << tip;
  ExpectCleanClose();
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowsBuildCheck,
                         ::testing::Values(CheckCase{"scripted_mail", false, 2, IDI_MAIL},
                                           CheckCase{"scripted_no_mail", false, 0, IDI_NOMAIL},
                                           CheckCase{"dovecot", true, 3, IDI_MAIL}),
                         test_support::CaseName());

// The test CA in the prefix's Root store while the object lives, across the program's runs: Wine's own
// trust does not know it, and the TLS cases' own expectations need it gone after.
class TrustedInPrefix {
 public:
  explicit TrustedInPrefix(const std::string& caFile) : ca_(WindowsPath(caFile)) {
    result_ = ThePrefix->Run({kRootTrust, "add", ca_});
  }
  ~TrustedInPrefix() {
    if (result_.status == 0) ThePrefix->Run({kRootTrust, "remove", ca_});
  }
  TrustedInPrefix(const TrustedInPrefix&) = delete;
  TrustedInPrefix& operator=(const TrustedInPrefix&) = delete;
  const CommandResult& Result() const { return result_; }

 private:
  static constexpr const char* kRootTrust = TINDRELL_WINDOWS_BUILD_DIR "/root_trust.exe";
  std::string ca_;
  CommandResult result_;
};

// OAuth 2.0 through Wine's own WinHTTP and CNG: a grant pasted in plain is refreshed at the provider
// over https, the rotated grant stored, and Dovecot's oauth2 passdb takes the new access token by AUTH XOAUTH2.
TEST_F(WindowsBuild, AnOAuthAccountRefreshesOverHttpsAndSignsInToPop3) {
  const std::string scope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
  OAuthProvider provider(OAuthProviderOptions{.https = true});
  std::string why;
  ASSERT_TRUE(provider.Started(&why)) << why;
  Dovecot mail({{"alice", "alice-mail-password", 2}}, "127.0.0.1", {}, DovecotProtocol::kPop3, provider.ForDovecot());
  ASSERT_TRUE(mail.Started(&why)) << why;
  OAuthTokens grant = provider.Grant(scope);
  ASSERT_FALSE(grant.refreshToken.empty()) << grant.raw;
  TrustedInPrefix trusted(provider.CaFile());
  ASSERT_EQ(trusted.Result().status, 0) << trusted.Result().output;
  const std::string port = provider.Issuer().substr(provider.Issuer().rfind(':') + 1);
  Put("POPAddress", "127.0.0.1");
  Put("Port", std::to_string(mail.Port()));
  Put("User", "alice");
  Put("Logging", "on");
  Put("Auth", "1");
  Put("OAuthClientId", provider.ClientId());
  // By name: Wine 8's policy check matches no address in a certificate.
  Put("OAuthTokenUrl", "https://localhost:" + port + "/token");
  Put("OAuthScope", scope);
  Put("OAuthRefreshToken", grant.refreshToken);
  Start();
  WaitForFace(IDI_MAIL);
  ASSERT_TRUE(program->WaitForLog("Disconnecting\n")) << program->Log() << provider.RequestLog();
  const std::string log = program->Log();
  EXPECT_TRUE(LoggedInOrder(log, {"Refresh the access token\n", "New refresh token stored\n", "Access token received\n",
                                  "connect\n", "recv: +OK", "send AUTH XOAUTH2", "recv: +OK",
                                  "send STAT\n", "recv: +OK 2 ", "send QUIT\n"}))
      << log;
  std::optional<std::string> stored = ThePrefix->GetSetting("OAuthRefreshToken");
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(*stored, grant.refreshToken);
  EXPECT_EQ(stored->rfind("protected:", 0), 0u) << "sealed by Wine's CryptProtectData: " << *stored;
  EXPECT_NE(provider.RequestLog().find(R"("path":"/token","grant_type":"refresh_token")"), std::string::npos)
      << provider.RequestLog();
  // The first grant was spent at the server: the stored one is its successor.
  EXPECT_EQ(provider.Refresh(grant.refreshToken).error, "invalid_grant");
  for (const std::string& word : {std::string("eyJ"), std::string("access_token"), std::string("refresh_token="),
                                  grant.refreshToken, grant.accessToken})
    EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
  std::regex expected("Tindrell - [0-9]{1,2}:[0-9]{2}:[0-9]{2} (AM|PM) - 2 messages waiting");
  auto matches = [&](const std::string& read) { return std::regex_match(read, expected); };
  std::string tip = screen.ReadTip("wine_tip_oauth", matches);
  EXPECT_TRUE(matches(tip)) << tip;
  ExpectCleanClose();
}

// A tip read that is exactly the text.
std::function<bool(const std::string&)> Is(const std::string& text) {
  return [text](const std::string& read) { return read == text; };
}

// The log's messages without their time stamps ("<ctime>: "), one per line.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream lines(log);
  std::regex stamp("^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}: ");
  for (std::string line; std::getline(lines, line);) {
    // The Linux log keeps a command's own CR LF ("send QUIT\r\n"): the message is the line without it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(std::regex_replace(line, stamp, ""));
  }
  return messages;
}

// An IMAP account against the scripted server: the count, IDLE with keep-alives on Windows' socket library, and
// the news of a delivery counted while it idles.
TEST_F(WindowsBuild, AnImapAccountIdlesAndCountsTheNewMail) {
  const std::string tag = test_support::kTag;
  Pop3Server server({{test_support::kGreeting, {test_support::Write("* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n")}},
                     {"LOGIN", {test_support::Write(tag + " OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")}},
                     {"STATUS", {test_support::Write("* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\n" + tag + " OK done\r\n")}},
                     {"EXAMINE", {test_support::Write("* 2 EXISTS\r\n" + tag + " OK [READ-ONLY] done\r\n")}},
                     {"IDLE", {test_support::Write("+ idling\r\n"), test_support::Hold(),
                               test_support::Write("* 3 EXISTS\r\n")}},
                     {"DONE", {test_support::Write("a4 OK done\r\n")}},
                     {"UID", {test_support::Write("* SEARCH 7 9\r\n" + tag + " OK done\r\n")}}});
  PointAt("127.0.0.1", server.Port());
  Put("Protocol", "1");
  Put("Interval", "60");
  Start();
  ASSERT_TRUE(program->WaitForLog("recv: + idling")) << program->Log();
  WaitForFace(IDI_MAIL);
  server.Release();
  ASSERT_TRUE(program->WaitForLog("send a6 IDLE\n")) << program->Log();
  EXPECT_NE(program->Log().find("recv: * SEARCH 7 9"), std::string::npos) << program->Log();
  EXPECT_EQ(program->Log().find("Keep-alives not set"), std::string::npos) << program->Log();
  EXPECT_EQ(program->Log().find("secret"), std::string::npos) << program->Log();
  ExpectCleanClose();
}

struct SameLogCase {
  const char* name;
  bool refused;      // else a check that finds two messages
  const char* last;  // the check's last message
};

void PrintTo(const SameLogCase& c, std::ostream* os) { *os << c.name; }

class BothBuilds : public WindowsBuild, public ::testing::WithParamInterface<SameLogCase> {};

TEST_P(BothBuilds, LogTheSameMessagesForTheSameCheck) {
  const SameLogCase& c = GetParam();
  Pop3Server server(GoodScript(2));
  RefusingPort refusing;
  TempStore store;
  for (auto [name, text] :
       std::map<std::string, std::string>{{"POPAddress", "127.0.0.1"},
                                          {"Port", std::to_string(c.refused ? refusing.Port() : server.Port())},
                                          {"User", "bob"},
                                          {"Password", "secret"},
                                          {"Logging", "on"}}) {
    store.Put(name, text);
    Put(name, text);
  }
  ProgramProcess linuxBuild(store);
  ASSERT_TRUE(Eventually([&] { return linuxBuild.Log().find(c.last) != std::string::npos; }, 10000));
  linuxBuild.Signal(SIGTERM);
  ASSERT_NE(linuxBuild.WaitExit(), -1);
  Start();
  ASSERT_TRUE(program->WaitForLog(c.last)) << program->Log();
  ExpectCleanClose();
  EXPECT_EQ(Messages(program->Log()), Messages(linuxBuild.Log()));
}

INSTANTIATE_TEST_SUITE_P(Checks, BothBuilds,
                         ::testing::Values(SameLogCase{"mail", false, "Disconnecting\n"},
                                           SameLogCase{"refused", true, "WSA Error: 10061\n"}),
                         test_support::CaseName());

struct FailureCase {
  const char* name;
  const char* host;  // nullptr: 127.0.0.1 at a port that refuses
  const char* failed;
  int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WindowsBuildFailure : public WindowsBuild, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WindowsBuildFailure, TurnsTheFaceRedWithTheSocketErrorInTheTip) {
  const FailureCase& c = GetParam();
  RefusingPort refusing;
  PointAt(c.host ? c.host : "127.0.0.1", refusing.Port());
  Start();
  WaitForFace(IDI_NETERROR);
  std::string expected = std::string("Error:  ") + c.failed + "\nWSA Error: " + std::to_string(c.code) + "\n";
  EXPECT_TRUE(program->WaitForLog(expected)) << program->Log();
  // The tip as the screen shows it, blanks collapsed.
  const std::string tip = std::string("Error: ") + c.failed + " WSA Error: " + std::to_string(c.code);
  EXPECT_EQ(screen.ReadTip(std::string("wine_tip_") + c.name, Is(tip)), tip);
  ExpectCleanClose();
}

INSTANTIATE_TEST_SUITE_P(Failures, WindowsBuildFailure,
                         ::testing::Values(FailureCase{"refused", nullptr, "Failed connect.", 10061},
                                           FailureCase{"unresolvable", "no-such-host.invalid",
                                                       "Can't resolve host address", 11001}),
                         test_support::CaseName());

struct TlsCase {
  const char* name;
  bool pinned;  // CertificatePin holds the server certificate's fingerprint
  int face;
  test_support::ServerCertificate certificate = test_support::ServerCertificate::kGood;
  const char* error = "Error:  The server's certificate is not trusted.\nSecurity Error: 0x800B010A\n";
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class WindowsBuildTls : public WindowsBuild, public ::testing::WithParamInterface<TlsCase> {};

// SSL/TLS through Wine's Schannel, whose crypt32 does not know the test CA: the pinned certificate
// is accepted and the check goes on; without the pin, and no one to ask, it ends before any login.
// A weak chain (signed with SHA-1) is refused even with its pin.
TEST_P(WindowsBuildTls, ChecksThroughSchannelOnlyWithATrustedCertificate) {
  const TlsCase& c = GetParam();
  using test_support::ServerCertificate;
  test_support::TestCertificates& certificates = test_support::SharedCertificates();
  test_support::TlsServer server(
      test_support::Pop3OverTls(certificates.CertificateFile(c.certificate), certificates.KeyFile(c.certificate)));
  // By name: Wine 8's policy check matches no address in a certificate (127.0.0.1 is "for another name").
  PointAt("localhost", server.Port());
  Put("Security", "1");
  Put("ErrorMessages", "off");
  if (c.pinned) Put("CertificatePin", certificates.Fingerprint(c.certificate));
  bool passes = c.face == IDI_MAIL;
  Start();
  WaitForFace(c.face);
  ASSERT_TRUE(program->WaitForLog(passes ? "Disconnecting\n" : "Security Error: ")) << program->Log();
  std::string log = program->Log();
  // Wine 8 takes the newer record and ignores its TLS_PARAMETERS, which would allow SSL 3.0 to
  // TLS 1.1: the older one is used, which Wine holds to TLS 1.2.
  EXPECT_TRUE(LoggedInOrder(log, {"Connected.\n", "SCH_CREDENTIALS would allow protocols 0x00000AA0\n",
                                  "TLS: TLSv1.2 "}));
  EXPECT_EQ(log.find("SCHANNEL_CRED "), std::string::npos) << "the older record, taken: " << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  if (passes) {
    EXPECT_TRUE(LoggedInOrder(log, {"Certificate trusted by its pin\n", "recv: +OK ready", "send USER bob\n",
                                    "send PASS\n", "send STAT\n", "recv: +OK 2 320", "send QUIT\n"}));
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER bob\r\n", "PASS secret\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}));
    // Nothing failed, so no receive is reported as failing.
    EXPECT_EQ(log.find("recv error"), std::string::npos) << log;
  } else {
    // Wine's chain ends at the server's certificate, short of the unknown CA.
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    EXPECT_EQ(log.find("send USER"), std::string::npos) << log;
    EXPECT_TRUE(server.Lines().empty());
    if (!c.pinned) {
      EXPECT_EQ(ThePrefix->GetSetting("CertificatePin"), std::nullopt);
    }
  }
  ExpectCleanClose();
}

INSTANTIATE_TEST_SUITE_P(Certificates, WindowsBuildTls,
                         ::testing::Values(TlsCase{"pinned", true, IDI_MAIL},
                                           TlsCase{"untrusted", false, IDI_NETERROR},
                                           TlsCase{"weak_pinned", true, IDI_NETERROR,
                                                   test_support::ServerCertificate::kSha1Chain,
                                                   "Error:  The server's certificate is not trusted.\n"
                                                   "Security Error: 0x80096004\n"}),
                         test_support::CaseName());

// Wine's shell shows the balloon as a window of its own beside the tray, with the title and text.
// Two accounts in the Windows registry's layout: both checked at once, each session's lines under its name.
TEST_F(WindowsBuild, TwoAccountsAreCheckedSideBySideWithTheirNamesInTheLog) {
  Pop3Server work(GoodScript(0)), home(GoodScript(2));
  PointAt("127.0.0.1", work.Port());
  Put("Name", "Work");
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"POPAddress", "127.0.0.1"}, {"Port", std::to_string(home.Port())}, {"User", "ann"},
           {"Password", "other"}, {"Name", "Home"}}) {
    Put("Accounts\\2\\" + name, value);
  }
  Start();
  WaitForFace(IDI_MAIL);
  ASSERT_TRUE(program->WaitForLog("[Home] Disconnecting\n")) << program->Log();
  ASSERT_TRUE(program->WaitForLog("[Work] Disconnecting\n")) << program->Log();
  std::string log = program->Log();
  EXPECT_TRUE(LoggedInOrder(log, {"[Work] send USER bob\n", "[Work] send STAT\n"})) << log;
  EXPECT_TRUE(LoggedInOrder(log, {"[Home] send USER ann\n", "[Home] send STAT\n", "[Home] recv: +OK 2 "}))
      << log;
  EXPECT_EQ(home.Lines(), (std::vector<std::string>{"USER ann\r\n", "PASS other\r\n", "STAT\r\n", "UIDL\r\n", "QUIT\r\n"}));
  EXPECT_EQ(log.find("other"), std::string::npos);
  ExpectCleanClose();
}

TEST_F(WindowsBuild, ACheckWithNewMailShowsTheBalloonBesideTheTray) {
  Pop3Server server(GoodScript(3));
  PointAt("127.0.0.1", server.Port());
  Put("Notify", "on");
  Put("WhenToNotify", "1");
  // Away from the face, so that no tip comes up beside the balloon.
  screen.Click(QPoint(0, Desktop::kTrayArea.bottom() + 100), 0);
  Start();
  WaitForFace(IDI_MAIL);
  QRect balloon;
  // The tip, a single line, is lower than the balloon with its title line and text line.
  ASSERT_TRUE(Eventually(
      [&] {
        for (const QRect& window : screen.WindowsOfClass("explorer.exe"))
          if (!Desktop::kTrayArea.contains(window.topLeft()) && window.height() > 40) balloon = window;
        return !balloon.isEmpty();
      },
      5000));
  // Shown with the face as its icon (NIIF_USER): the yellow of the mail face in the picture.
  QImage shot = screen.Shoot(balloon, "wine_balloon_face");
  EXPECT_GT(CountPixels(shot, shot.rect(), [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }),
            10);
  std::string text = screen.ReadWindow(balloon, "wine_balloon");
  EXPECT_NE(text.find("Tindrell"), std::string::npos) << text;
  // Wine lays the text out under the icon's height and cuts its descenders: a "g" reads as "q".
  EXPECT_TRUE(std::regex_search(text, std::regex("3 new messa[gq]es"))) << text;
  ExpectCleanClose();
}

TEST_F(WindowsBuild, AServerThatDoesNotGreetLeavesTheCheckingFace) {
  Pop3Server server({{test_support::kGreeting, {test_support::Hold()}}});
  PointAt("127.0.0.1", server.Port());
  Start();
  WaitForFace(IDI_CHECKING);
  EXPECT_TRUE(program->WaitForLog("Connected.\n")) << program->Log();
  EXPECT_EQ(screen.ReadTip("wine_tip_checking", Is("Connecting to POP")), "Connecting to POP");
  ExpectCleanClose();
}

// Wine's NotifyAddrChange takes the wait (ERROR_IO_PENDING, with a note that it is a stub) but never
// sets its event: no change of the network can be made to reach the program there.
TEST_F(WindowsBuild, WaitsForNetworkChangesThroughNotifyAddrChange) {
  Pop3Server server(GoodScript(1));
  PointAt("127.0.0.1", server.Port());
  Start();
  WaitForFace(IDI_MAIL);
  ASSERT_TRUE(program->WaitForLog("Disconnecting\n")) << program->Log();
  EXPECT_NE(program->WineOutput().find("iphlpapi:NotifyAddrChange"), std::string::npos) << program->WineOutput();
  EXPECT_EQ(program->Log().find("NotifyAddrChange failed"), std::string::npos) << program->Log();
  ExpectCleanClose();
}

TEST_F(WindowsBuild, CheckNowAndExitFromTheTrayMenu) {
  Pop3Server server(GoodScript(1));
  PointAt("127.0.0.1", server.Port());
  Start();
  WaitForFace(IDI_MAIL);
  ASSERT_TRUE(Eventually([&] { return server.Connections() == 1; }, 5000));
  std::vector<QPoint> items = OpenMenu();
  ASSERT_EQ(items.size(), 6u);
  screen.Shoot(screen.WindowsOfClass("tindrell.exe").front(), "wine_menu");
  screen.Click(items[0], 1);  // Check Now
  EXPECT_TRUE(Eventually([&] { return server.Connections() == 2; }, 10000));
  ASSERT_TRUE(Eventually([&] { return server.ClosedByServer() == 2; }, 10000));
  items = OpenMenu();
  ASSERT_EQ(items.size(), 6u);
  screen.Click(items[5], 1);  // Exit
  EXPECT_EQ(program->WaitExit(), 0);
  EXPECT_TRUE(program->WaitForLog("Tindrell shutting down.\n", 2000)) << program->Log();
}

TEST_F(WindowsBuild, SettingsTypedIntoTheDialogAreStoredWithThePasswordSealedAndUsedByTheNextCheck) {
  Pop3Server server(GoodScript(4));
  Start();
  // No server set: no check, the idle face, and Settings opens by itself.
  QRect dialog = screen.WaitForWindow("Tindrell Settings");
  ASSERT_FALSE(dialog.isEmpty());
  EXPECT_EQ(screen.TrayFace(), IDI_IDLE);
  EXPECT_EQ(server.Connections(), 0);
  // Without a window manager the keyboard goes where the mouse is: a click into the server
  // field, then each Tab goes on to the next field.
  screen.Click(DialogPoint(dialog, QSize(228, 282), QPointF(106, 55)), 1);
  for (const std::string& text :
       {std::string("127.0.0.1"), std::to_string(server.Port()), std::string("jo"), std::string("typed-secret")}) {
    screen.Key("ctrl+a");
    screen.Type(text);
    screen.Key("Tab");
  }
  screen.Shoot(dialog, "wine_settings");
  screen.Key("Return");
  ASSERT_TRUE(Eventually([&] { return screen.WindowNamed("Tindrell Settings").isEmpty(); }, 5000));
  EXPECT_EQ(ThePrefix->GetSetting("POPAddress"), "127.0.0.1");
  EXPECT_EQ(ThePrefix->GetSetting("Port"), std::to_string(server.Port()));
  EXPECT_EQ(ThePrefix->GetSetting("User"), "jo");
  std::optional<std::string> sealed = ThePrefix->GetSetting("Password");
  ASSERT_TRUE(sealed.has_value());
  EXPECT_GT(sealed->size(), 12u);
  EXPECT_EQ(sealed->find("typed-secret"), std::string::npos) << *sealed;
  EXPECT_EQ(sealed->rfind("protected:", 0), 0u) << "the form both builds read: " << *sealed;

  screen.Click(screen.TrayIconCentre(), 1);
  WaitForFace(IDI_MAIL);
  std::vector<std::string> lines = server.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "USER jo\r\n");
  EXPECT_EQ(lines[1], "PASS typed-secret\r\n");
}

TEST_F(WindowsBuild, ProgramOptionsAndAboutOpenAndClose) {
  Put("Logging", "on");
  Put("RunProgram", "on");  // the "*" button is enabled with it
  Put("ProgramFile", "C:\\Apps\\mail-reader.exe");
  // A server that refuses: the first check fails and Settings is chosen from the menu.
  RefusingPort refusing;
  PointAt("127.0.0.1", refusing.Port());
  Start();
  WaitForFace(IDI_NETERROR);
  QRect settings = OpenSettings();
  ASSERT_FALSE(settings.isEmpty());
  // The "*" button: 186, 187, 11 x 13 in the 228 x 282 template.
  screen.Click(DialogPoint(settings, QSize(228, 282), QPointF(191.5, 193.5)), 1);
  QRect options = screen.WaitForWindow("Program Options");
  ASSERT_FALSE(options.isEmpty());
  screen.Shoot(options, "wine_program_options");
  screen.Click(DialogPoint(options, QSize(264, 132), QPointF(165, 118)), 1);  // Cancel
  ASSERT_TRUE(Eventually([&] { return screen.WindowNamed("Program Options").isEmpty(); }, 5000));
  screen.Click(DialogPoint(settings, QSize(228, 282), QPointF(147, 267)), 1);  // Cancel
  ASSERT_TRUE(Eventually([&] { return screen.WindowNamed("Tindrell Settings").isEmpty(); }, 5000));

  std::vector<QPoint> items = OpenMenu();
  ASSERT_EQ(items.size(), 6u);
  screen.Click(items[3], 1);  // About
  QRect about = screen.WaitForWindow("Tindrell");
  ASSERT_FALSE(about.isEmpty());
  QImage shot = screen.Shoot(about, "wine_about");
  // The blue links are on the screen, in the dialog's right half.
  EXPECT_GT(CountPixels(shot, QRect(shot.width() / 2, 0, shot.width() / 2, shot.height()),
                        [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }),
            20);
  screen.Click(DialogPoint(about, QSize(253, 108), QPointF(126, 94)), 1);  // OK
  EXPECT_TRUE(Eventually([&] { return screen.WindowNamed("Tindrell").isEmpty(); }, 5000));
  ExpectCleanClose();
}

struct LaunchCase {
  const char* name;
  int count;         // the check's result
  bool doubleClick;  // on the face, once the check is done
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class WindowsBuildLaunch : public WindowsBuild, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(WindowsBuildLaunch, StartsTheBatchFileThroughWinesCmd) {
  const LaunchCase& c = GetParam();
  TempDir folder;
  std::string marker = folder.Path() + "/marker.txt";
  WriteFileBytes(folder.Path() + "/on-mail.bat", "@echo off\r\necho launched> \"" + WindowsPath(marker) + "\"\r\n");
  Pop3Server server(GoodScript(c.count));
  PointAt("127.0.0.1", server.Port());
  Put("RunProgram", "on");  // when there is mail
  Put("ProgramFile", WindowsPath(folder.Path() + "/on-mail.bat"));
  Start();
  WaitForFace(c.count > 0 ? IDI_MAIL : IDI_NOMAIL);
  if (c.doubleClick) {
    QPoint face = screen.TrayIconCentre();
    TheDesktop->Run({"xdotool", "mousemove", std::to_string(face.x()), std::to_string(face.y()), "click", "--repeat",
                     "2", "--delay", "80", "1"});
    EXPECT_TRUE(program->WaitForLog("WM_LBUTTONDBLCLK\n")) << program->Log();
  }
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }, 15000)) << program->Log();
  EXPECT_TRUE(Eventually([&] { return ReadFileBytes(marker).rfind("launched", 0) == 0; }, 5000));
  ExpectCleanClose();
}

INSTANTIATE_TEST_SUITE_P(Launches, WindowsBuildLaunch,
                         ::testing::Values(LaunchCase{"on_mail", 2, false}, LaunchCase{"on_double_click", 0, true}),
                         test_support::CaseName());

}  // namespace
