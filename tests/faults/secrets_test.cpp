// The password and the program's descriptors stay its own: nothing in the log, on standard
// output, in a launched program's command line, environment or descriptors; the store owner-only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faults/proc_fds.h"
#include "support/app_fixture.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "testing.h"

namespace {

const char kPassword[] = "s3cret-Pa55word";

// A launched program that records its pid and then waits; killed on every path.
struct LaunchedScript {
  explicit LaunchedScript(const std::string& folder) : path(folder + "/launched.sh"), pidFile(folder + "/launched.pid") {
    std::ofstream(path) << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 30\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  ~LaunchedScript() { Stop(); }
  // It holds the program's standard output too: stopped before the program's exit is awaited.
  void Stop() {
    if (pid > 0) kill(pid, SIGKILL);
    pid = 0;
  }
  bool Started() {
    pid = atoi(ReadFileBytes(pidFile).c_str());
    if (pid <= 0) return false;
    // The pid is there before the exec, and sleep opens locale files of its own as it starts:
    // its descriptors are only all inherited ones once it sleeps.
    std::string proc = "/proc/" + std::to_string(pid);
    return ReadFileBytes(proc + "/wchan").find("nanosleep") != std::string::npos ||
           ReadFileBytes(proc + "/syscall").rfind(std::to_string(SYS_clock_nanosleep) + " ", 0) == 0;
  }
  std::string path, pidFile;
  int pid = 0;
};

TEST(Secrets, APasswordNeverShowsAndALaunchedProgramInheritsNothingOfOurs) {
  test_support::Pop3Script script = test_support::GoodScript(3);
  // QUIT's reply waits, so the session's socket is open while its descriptors are read.
  script["QUIT"].insert(script["QUIT"].begin(), test_support::Hold());
  test_support::Pop3Server server(script);
  TempStore store;
  TempDir folder;
  LaunchedScript launched(folder.Path());
  for (auto [name, value] : std::map<std::string, std::string>{
           {"POPAddress", "127.0.0.1"}, {"Port", std::to_string(server.Port())}, {"User", "bob"},
           {"Password", kPassword}, {"Logging", "on"}, {"ErrorMessages", "on"}, {"RunProgram", "on"},
           {"ProgramFile", launched.path}, {"ProgramDir", folder.Path()}})
    store.Put(name, value);
  ProgramProcess program(store, KeepDumpable());
  ASSERT_TRUE(program.WaitForLine("tray: 10014 "));
  ASSERT_TRUE(WaitFor([&] { return launched.Started(); }, 5000));

  std::string proc = "/proc/" + std::to_string(launched.pid);
  std::vector<std::pair<int, std::string>> inherited = OpenDescriptors(launched.pid);
  std::vector<int> numbers;
  for (const auto& [fd, target] : inherited) numbers.push_back(fd);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2})) << "a descriptor of ours leaked into the launched program";
  EXPECT_EQ(ReadFileBytes(proc + "/cmdline").find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFileBytes(proc + "/environ").find(kPassword), std::string::npos);
  launched.Stop();

  ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 5; }));
  EXPECT_EQ(OpenSockets(program.Pid()), 1);
  // Descriptors this test process handed down are not the program's own.
  std::vector<std::pair<int, std::string>> ours = OpenDescriptors(getpid());
  for (const auto& open : OpenDescriptors(program.Pid())) {
    if (open.first > 2 && std::find(ours.begin(), ours.end(), open) == ours.end()) {
      EXPECT_TRUE(CloseOnExec(program.Pid(), open.first)) << open.first << " " << open.second;
    }
  }
  server.Release();

  ASSERT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting\n") != std::string::npos; }));
  EXPECT_NE(program.Log().find("send PASS\r\n"), std::string::npos);
  EXPECT_EQ(program.Log().find(kPassword), std::string::npos);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  for (const std::string& line : program.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

// The soft core limit of a running program (/proc/<pid>/limits), "" when unreadable.
std::string CoreLimit(int pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream words(line.substr(18));
    std::string soft;
    words >> soft;
    return soft;
  }
  return "";
}

// The process holds the password in clear, so it makes no core: its soft core limit is 0 although it
// was started with dumps allowed, and it is not dumpable, which the kernel shows by handing its /proc
// entries to root. That shows only for a program of another user than root: as root, it runs as nobody.
TEST(Secrets, ARunningProgramCannotDumpACore) {
  TempStore store;
  ProgramProcess::Env env;
  std::vector<std::string> allowDumps = {"sh", "-c", "ulimit -c unlimited 2>/dev/null || ulimit -c \"$(ulimit -H -c)\"; exec \"$0\""};
  if (geteuid() == 0) {
    env.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    env.prepare = [](const std::string& folder) { chmod(folder.c_str(), 0755); };
  }
  env.wrapper.insert(env.wrapper.end(), allowDumps.begin(), allowDumps.end());
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine("tray: 10002 Tindrell"));
  ASSERT_TRUE(program.WaitForLine("box: Tindrell: Tindrell - no mail server set; ")) << "the first start, with no server set";
  std::string proc = "/proc/" + std::to_string(program.Pid());
  EXPECT_EQ(CoreLimit(program.Pid()), "0");
  struct stat fds {}, status {};
  ASSERT_EQ(stat((proc + "/fd").c_str(), &fds), 0);
  ASSERT_EQ(stat((proc + "/status").c_str(), &status), 0);
  EXPECT_NE(ReadFileBytes(proc + "/status").find("Uid:\t" + std::to_string(geteuid() == 0 ? 65534 : geteuid())),
            std::string::npos);
  EXPECT_EQ(fds.st_uid, 0u) << "a dumpable process owns its /proc entries";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

TEST_F(AppTest, SavedSettingsAndTheKeyFileAreOwnerOnlyAndHoldNoReadablePassword) {
  StartProgram();
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "%s", kPassword);
  SaveSettings();
  std::string configFolder = store.ConfigHome() + "/Tindrell";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(configFolder)) {
    struct stat info;
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    mode_t expected = S_ISDIR(info.st_mode) ? 0700 : 0600;
    EXPECT_EQ(info.st_mode & 0777, expected) << entry.path();
    files += S_ISREG(info.st_mode);
  }
  EXPECT_GE(files, 17) << "sixteen values and the key file";
  EXPECT_TRUE(std::filesystem::exists(configFolder + "/key"));
  EXPECT_EQ(store.AllBytes().find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFileBytes(configFolder + "/key").find(kPassword), std::string::npos);
}

}  // namespace
