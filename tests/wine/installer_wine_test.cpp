// The Windows installer (tools/build-msi.sh) under Wine's msiexec: where it puts the program and
// its shortcut, what a first start of the installed copy writes, an upgrade and the uninstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "faults/scratch_mount.h"
#include "res/resource.h"
#include "support/wine.h"
#include "wine/wine_screen.h"

extern Desktop* TheDesktop;
extern WinePrefix* ThePrefix;

namespace {

namespace fs = std::filesystem;

const std::string kInstalledExe = "Program Files/Tindrell/tindrell.exe";
const std::string kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string CurrentPackage() { return TINDRELL_WINDOWS_BUILD_DIR "/tindrell-" TINDRELL_VERSION "-x64.msi"; }

// The Start menu's shortcut: the machine's Start menu for a per-machine package, though Wine's
// msiexec puts it into the user's own.
std::string Shortcut() {
  const std::string programs = "Microsoft/Windows/Start Menu/Programs/Tindrell.lnk";
  std::string machine = ThePrefix->DriveC("ProgramData/" + programs);
  if (fs::exists(machine)) return machine;
  return fs::path(ThePrefix->LocalAppData()).parent_path().string() + "/Roaming/" + programs;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ThePrefix->ClearSettings();
    fs::remove_all(ThePrefix->LocalAppData() + "/Tindrell");
  }
  void TearDown() override {
    program.reset();
    // Whatever a failed step left installed goes, so the next test starts from nothing.
    for (const std::string& package : installed) ThePrefix->Run({"msiexec", "/x", WindowsPath(package), "/qn"}, 60000);
  }

  int Install(const std::string& package) {
    installed.push_back(package);
    return ThePrefix->Run({"msiexec", "/i", WindowsPath(package), "/qn"}, 60000).status;
  }
  int Uninstall(const std::string& package) {
    return ThePrefix->Run({"msiexec", "/x", WindowsPath(package), "/qn"}, 60000).status;
  }
  // The versions the system lists as installed ("DisplayVersion" under the uninstall key).
  std::vector<std::string> InstalledVersions() {
    std::string listing = ThePrefix->Run({"reg", "query", kUninstallKey, "/s", "/v", "DisplayVersion"}).output;
    std::vector<std::string> versions;
    std::string line;
    const std::string type = "REG_SZ    ";
    size_t at = 0;
    while ((at = listing.find("DisplayVersion", at)) != std::string::npos) {
      size_t from = listing.find(type, at) + type.size();
      at = listing.find_first_of("\r\n", from);
      versions.push_back(listing.substr(from, at - from));
    }
    return versions;
  }
  // The installed copy started through its shortcut, as a user starts it.
  void StartFromShortcut() {
    program = std::make_unique<WineProgram>(
        *ThePrefix, std::vector<std::string>{"start", "/wait", "/unix", Shortcut()},
        ThePrefix->LocalAppData() + "/Tindrell");
  }

  WineScreen screen{*TheDesktop};
  std::unique_ptr<WineProgram> program;
  std::vector<std::string> installed;
};

TEST_F(Installer, PutsTheProgramAndItsShortcutInPlaceAndTheUninstallKeepsTheUsersSettingsAndLog) {
  ASSERT_TRUE(fs::exists(CurrentPackage())) << "bash tools/build-msi.sh build makes it";
  ASSERT_EQ(Install(CurrentPackage()), 0);
  EXPECT_TRUE(fs::exists(ThePrefix->DriveC(kInstalledExe)));
  ASSERT_TRUE(fs::exists(Shortcut()));
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{TINDRELL_VERSION});

  // Program Files read-only, as for a standard user: the log goes to the user's own folder.
  ScratchMount readOnly = ScratchMount::ReadOnly(ThePrefix->DriveC("Program Files/Tindrell"));
  ASSERT_TRUE(readOnly.Ready()) << readOnly.Why();
  ThePrefix->PutSetting("Logging", "on");
  // A server where nothing listens: the first check fails at once (with none set, Settings would open).
  ThePrefix->PutSetting("POPAddress", "127.0.0.1");
  ThePrefix->PutSetting("Port", "1");
  StartFromShortcut();
  ASSERT_TRUE(screen.WaitForFace(IDI_NETERROR, 15000)) << "nothing listens on port 1";
  ASSERT_TRUE(program->WaitForLog("Tindrell starting.\n")) << RunCommand({"find", ThePrefix->DriveC(""), "-name", "Tindrell*"}, {}, 5000).output;
  EXPECT_FALSE(fs::exists(ThePrefix->DriveC("Program Files/Tindrell/Tindrell.log")));
  EXPECT_EQ(ThePrefix->GetSetting("Interval"), "5") << "the first start repairs the user's store";
  EXPECT_TRUE(ThePrefix->SettingNames(WinePrefix::kMachineStore).empty()) << "nothing machine-wide";
  ASSERT_TRUE(program->RequestClose());
  EXPECT_EQ(program->WaitExit(), 0);
  EXPECT_TRUE(program->WaitForLog("Tindrell shutting down.\n", 2000)) << program->Log();
  program.reset();
  const std::string log = ReadFileBytes(ThePrefix->LocalAppData() + "/Tindrell/Tindrell.log");
  ASSERT_NE(log.find("Tindrell starting."), std::string::npos);
  { ScratchMount writableAgain = std::move(readOnly); }

  ASSERT_EQ(Uninstall(CurrentPackage()), 0);
  installed.clear();
  EXPECT_FALSE(fs::exists(ThePrefix->DriveC(kInstalledExe)));
  EXPECT_FALSE(fs::exists(Shortcut()));
  EXPECT_TRUE(InstalledVersions().empty());
  EXPECT_EQ(ThePrefix->GetSetting("Interval"), "5");
  EXPECT_EQ(ReadFileBytes(ThePrefix->LocalAppData() + "/Tindrell/Tindrell.log"), log);
}

TEST_F(Installer, ANewerPackageReplacesTheOlderAndKeepsTheSettings) {
  TempDir older;
  CommandResult built = RunCommand(
      {"bash", TINDRELL_SOURCE_DIR "/tools/build-msi.sh", TINDRELL_BINARY_DIR, "0.9.0", older.Path()}, {}, 60000);
  ASSERT_EQ(built.status, 0) << built.output;
  const std::string olderPackage = older.Path() + "/tindrell-0.9.0-x64.msi";
  ASSERT_EQ(Install(olderPackage), 0);
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{"0.9.0"});
  ThePrefix->PutSetting("User", "bob");
  ThePrefix->PutSetting("Interval", "7");

  ASSERT_EQ(Install(CurrentPackage()), 0);
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{TINDRELL_VERSION});
  EXPECT_TRUE(fs::exists(ThePrefix->DriveC(kInstalledExe)));
  EXPECT_TRUE(fs::exists(Shortcut()));
  EXPECT_EQ(ThePrefix->GetSetting("User"), "bob");
  EXPECT_EQ(ThePrefix->GetSetting("Interval"), "7");
  installed = {CurrentPackage()};
}

}  // namespace
