// The set-up scripts as a user without the packages meets them: what they would install and how they
// become root. Stand-ins on PATH record what would run (nothing is installed, no root is asked).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/case_name.h"
#include "support/temp_store.h"
#include "support/wine.h"

namespace {

// How the stand-in sudo answers.
enum class Sudo { kLetsIn, kRefuses, kMissing };

// A PATH of the few real tools the scripts use, beside stand-ins for an ordinary user (id -u says
// 1000) on whose machine no package is installed; sudo, su and cmake only record their calls.
class Machine {
 public:
  explicit Machine(Sudo sudo, bool withNpm = true) {
    const std::string bin = folder_.Path() + "/bin";
    mkdir(bin.c_str(), 0755);
    for (const char* tool : {"bash", "sh", "cat", "grep", "tee", "chmod", "rm", "dirname", "cmp", "cp", "pwd", "mkdir"}) {
      CommandResult where = RunCommand({"/bin/sh", "-c", std::string("command -v ") + tool}, {}, 5000);
      std::string path = where.output.substr(0, where.output.find('\n'));
      EXPECT_EQ(symlink(path.c_str(), (bin + "/" + tool).c_str()), 0) << tool;
    }
    const std::string record = "echo \"$(basename \"$0\") $*\" >> " + Calls() + "\n";
    Script(bin + "/basename", "#!/bin/bash\necho \"${1##*/}\"\n");
    Script(bin + "/id", "#!/bin/sh\n[ \"$1\" = -u ] && echo 1000\n");
    Script(bin + "/dpkg-query", "#!/bin/sh\nexit 1\n");
    Script(bin + "/cmake", "#!/bin/sh\n" + record + "exit 3\n");
    if (withNpm) Script(bin + "/npm", "#!/bin/sh\n" + record + "[ \"$1\" = ci ] && mkdir -p \"$3/node_modules\"\nexit 0\n");
    Script(bin + "/su", "#!/bin/sh\n" + record + "exit 0\n");
    // Reads what is piped in, as the real one would hand it on.
    if (sudo == Sudo::kLetsIn) Script(bin + "/sudo", "#!/bin/sh\n" + record + "[ -t 0 ] || cat >/dev/null\nexit 0\n");
    if (sudo == Sudo::kRefuses) Script(bin + "/sudo", "#!/bin/sh\n" + record + "exit 1\n");
    path_ = bin;
  }
  // Runs one of the repository's scripts here; its exit status.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult result = RunCommand(argv, {{"PATH", path_}}, 30000);
    output_ = result.output;
    return result.status;
  }
  std::vector<std::string> Lines() const {
    std::istringstream in(ReadFileBytes(Calls()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The packages of the apt-get install call, as sudo was asked to run it.
  std::set<std::string> Installed() const {
    for (const std::string& line : Lines()) {
      const std::string call = "sudo apt-get install -y -q --no-install-recommends ";
      if (line.rfind(call, 0) != 0) continue;
      std::istringstream words(line.substr(call.size()));
      std::set<std::string> packages;
      for (std::string p; words >> p;) packages.insert(p);
      return packages;
    }
    return {};
  }
  const std::string& Output() const { return output_; }

 private:
  std::string Calls() const { return folder_.Path() + "/calls"; }
  static void Script(const std::string& path, const std::string& text) {
    WriteFileBytes(path, text);
    chmod(path.c_str(), 0755);
  }
  TempDir folder_;
  std::string path_, output_;
};

const std::string kSetup = TINDRELL_SOURCE_DIR "/tools/setup.sh";

// A checkout of the set-up scripts alone, so that no run here touches the real one's npm packages.
struct ScriptsCheckout {
  ScriptsCheckout() {
    std::filesystem::create_directories(Oauth());
    std::filesystem::create_directories(folder.Path() + "/tools");
    for (const char* script : {"setup.sh", "run.sh"})
      std::filesystem::copy_file(std::string(TINDRELL_SOURCE_DIR "/tools/") + script, Tool(script));
    WriteFileBytes(Oauth() + "/package-lock.json", "one");
  }
  std::string Tool(const std::string& name) const { return folder.Path() + "/tools/" + name; }
  std::string Oauth() const { return folder.Path() + "/tests/support/oauth"; }
  TempDir folder;
};

// tools/run.sh builds and runs the program: it installs what that needs, and none of the test
// toolchain (the tests' servers, desktops, Wine, cross and sanitizer compilers, OCR).
TEST(Setup, RunShInstallsOnlyWhatTheProgramNeeds) {
  ScriptsCheckout checkout;
  Machine everything(Sudo::kLetsIn);
  ASSERT_EQ(everything.Run({checkout.Tool("setup.sh")}), 0) << everything.Output();
  const std::set<std::string> all = everything.Installed();
  Machine programOnly(Sudo::kLetsIn);
  ASSERT_EQ(programOnly.Run({checkout.Tool("setup.sh"), "--program-only"}), 0) << programOnly.Output();
  const std::set<std::string> program = programOnly.Installed();
  std::set<std::string> tests;
  std::set_difference(all.begin(), all.end(), program.begin(), program.end(), std::inserter(tests, tests.end()));
  for (const char* p : {"libgtest-dev", "xvfb", "dovecot-core", "wine64", "g++-mingw-w64-x86-64", "clang",
                        "tesseract-ocr"})
    EXPECT_TRUE(tests.count(p)) << p << " is a test package";
  for (const char* p : {"cmake", "g++", "qt6-base-dev", "libsodium-dev", "libssl-dev"})
    EXPECT_TRUE(program.count(p)) << p << " is needed to build the program";
  // The tests' npm packages are for the tests only.
  for (const std::string& line : programOnly.Lines()) EXPECT_NE(line.rfind("npm", 0), 0u) << line;

  Machine fresh(Sudo::kLetsIn);
  EXPECT_EQ(fresh.Run({checkout.Tool("run.sh")}), 3) << "stops at the stand-in cmake\n"
                                                                   << fresh.Output();
  const std::set<std::string> installed = fresh.Installed();
  EXPECT_EQ(installed, program);
  for (const std::string& p : installed) EXPECT_FALSE(tests.count(p)) << p;
}

// The tests' npm packages, pinned by their lock file, go into the checkout: once per lock file, since npm ci
// first empties the tree that a running test may be using.
TEST(Setup, TheTestsNpmPackagesInstallOnceForEachLockFile) {
  ScriptsCheckout checkout;
  const std::string oauth = checkout.Oauth();
  const std::string npm = "npm ci --prefix " + oauth + " --no-audit --no-fund --ignore-scripts --loglevel=error";
  for (const auto& [lock, calls] : std::vector<std::pair<std::string, int>>{{"one", 1}, {"one", 0}, {"two", 1}}) {
    WriteFileBytes(oauth + "/package-lock.json", lock);
    Machine machine(Sudo::kLetsIn);
    ASSERT_EQ(machine.Run({checkout.Tool("setup.sh")}), 0) << machine.Output();
    const std::vector<std::string> made = machine.Lines();
    EXPECT_EQ(std::count(made.begin(), made.end(), npm), calls) << lock << ::testing::PrintToString(made);
  }
}

// Debian's Node.js has no npm of its own: the set-up installs Debian's where no npm is there, and never
// where one is (a Node.js that brings npm conflicts with that package).
TEST(Setup, DebiansNpmOnlyWhereThereIsNone) {
  ScriptsCheckout checkout;
  Machine without(Sudo::kLetsIn, false);
  without.Run({checkout.Tool("setup.sh")});
  EXPECT_TRUE(without.Installed().count("npm")) << without.Output();
  Machine with(Sudo::kLetsIn);
  ASSERT_EQ(with.Run({checkout.Tool("setup.sh")}), 0) << with.Output();
  EXPECT_FALSE(with.Installed().count("npm"));
}

struct RootCase {
  const char* name;
  Sudo sudo;
  bool throughSu;  // else apt-get through sudo
};

class SetupBecomesRoot : public ::testing::TestWithParam<RootCase> {};

// sudo where it lets the user in; where it is missing or refuses, su asks for root's password and
// runs the same set-up again.
TEST_P(SetupBecomesRoot, ThroughSudoOrElseSu) {
  const RootCase& c = GetParam();
  Machine machine(c.sudo);
  ASSERT_EQ(machine.Run({kSetup, "--program-only"}), 0) << machine.Output();
  const std::vector<std::string> lines = machine.Lines();
  const std::string su = "su root -c bash " + kSetup + " --program-only ";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), su), c.throughSu ? 1 : 0) << ::testing::PrintToString(lines);
  EXPECT_EQ(machine.Installed().empty(), c.throughSu) << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Sudo, SetupBecomesRoot,
                         ::testing::Values(RootCase{"LetsIn", Sudo::kLetsIn, false},
                                           RootCase{"Refuses", Sudo::kRefuses, true},
                                           RootCase{"Missing", Sudo::kMissing, true}),
                         test_support::CaseName());

}  // namespace
