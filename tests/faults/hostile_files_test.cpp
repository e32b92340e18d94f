// The real program on a store and a log that an attacker or an accident prepared: it reaches its idle
// face within a second in bounded memory, reads nothing through a link or from anything but a plain
// file, writes nothing outside its place, says so once on standard error, and ends with 0 on SIGTERM.
#include "support/hostile_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/case_name.h"
#include "support/program_process.h"

namespace fs = std::filesystem;

namespace {

// Every key start-up reads.
const char* const kStartupKeys[] = {
    "ErrorMessages",   "Logging",          "Sound",       "RunProgram",     "POPAddress", "User",
    "Password",        "SoundFile",        "ProgramFile", "ProgramCmdLine", "ProgramDir", "ProgramOptions",
    "WhenToPlaySound", "WhenToRunProgram", "Port",        "Interval"};

constexpr long kMemoryBoundKb = 200 * 1024;

long PeakKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Starts the program, expects the idle face within a second and the end of its first start (no server
// set, so no check) in bounded memory, then ends it with SIGTERM.
void RunToIdleAndStop(ProgramProcess& program) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.WaitForLine("tray: 10002 Tindrell", 1000)) << "no idle face within a second";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(program.WaitForLine("box: Tindrell: Tindrell - no mail server set; "));
  long peak = PeakKilobytes(program.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kMemoryBoundKb);
  program.Signal(SIGTERM);
  int status = program.WaitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

std::string KeyFolder(const TempStore& store, const std::string& name) {
  return fs::path(store.ValuePath(name)).parent_path().string();
}

class HostileStoreTest : public testing::TestWithParam<HostileCase> {};

// The hostile thing stands in every key; each of them holds or points at "on", so a value read through
// any of them would turn Logging on and leave a log.
TEST_P(HostileStoreTest, StartsToTheIdleFaceAndEndsCleanlyWithNothingElsewhereTouched) {
  TempStore store;
  TempDir elsewhere;
  for (const char* key : kStartupKeys)
    MakeHostile(GetParam().kind, KeyFolder(store, key), elsewhere.Path() + "/" + key);
  std::string before = Snapshot(elsewhere.Path());
  ProgramProcess::Env env;
  env.captureErrors = true;
  ProgramProcess program(store, env);
  RunToIdleAndStop(program);
  EXPECT_EQ(Snapshot(elsewhere.Path()), before);
  EXPECT_FALSE(fs::exists(program.Folder() + "/Tindrell.log")) << "a value was read through the hostile file";
  // A huge plain file is only a value too long to read, as the store's limit says: nothing to tell.
  EXPECT_EQ(CountOf(program.Errors(), "registry: "), GetParam().kind == Hostile::kHugeFile ? 0 : 1) << program.Errors();
}

INSTANTIATE_TEST_SUITE_P(Store, HostileStoreTest, testing::ValuesIn(HostileCases()), test_support::CaseName());

// The program's whole key links to a folder of the test that holds a store of its own.
TEST(HostileStore, AProgramKeyLinkedElsewhereIsNeitherReadNorWritten) {
  TempStore store;
  TempDir elsewhere;
  MakeHostile(Hostile::kFolderLink, fs::path(KeyFolder(store, "Port")).parent_path().string(), elsewhere.Path());
  for (const char* key : {"Logging", "Port"}) {
    fs::create_directories(elsewhere.Path() + "/key/" + key);
    std::ofstream(elsewhere.Path() + "/key/" + key + "/@") << (std::string(key) == "Port" ? "0" : "on");
  }
  std::string before = Snapshot(elsewhere.Path());
  ProgramProcess program(store);
  RunToIdleAndStop(program);
  EXPECT_EQ(Snapshot(elsewhere.Path()), before);
  EXPECT_FALSE(fs::exists(program.Folder() + "/Tindrell.log"));
}

// A log that links to a file of the test: that file stays as it was, and the program says once why it keeps no log.
TEST(HostileLog, ALinkedLogLeavesItsTargetUnchanged) {
  TempStore store;
  store.Put("Logging", "on");
  TempDir elsewhere;
  std::string target = elsewhere.Path() + "/target";
  WriteFileBytes(target, "not the log's\n");
  ProgramProcess::Env env;
  env.captureErrors = true;
  env.prepare = [&](const std::string& folder) { fs::create_symlink(target, folder + "/Tindrell.log"); };
  ProgramProcess program(store, env);
  RunToIdleAndStop(program);
  EXPECT_EQ(ReadFileBytes(target), "not the log's\n");
  EXPECT_TRUE(fs::is_symlink(program.Folder() + "/Tindrell.log"));
  EXPECT_EQ(CountOf(program.Errors(), "Tindrell.log: a symbolic link or not a plain file"), 1) << program.Errors();
}

TEST(HostileLog, UnderUmask000TheLogIsPrivate) {
  TempStore store;
  store.Put("Logging", "on");
  ProgramProcess::Env env;
  env.wrapper = {"sh", "-c", "umask 000 && exec \"$0\""};
  ProgramProcess program(store, env);
  RunToIdleAndStop(program);
  struct stat info {};
  ASSERT_EQ(stat((program.Folder() + "/Tindrell.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(program.Log().find("Tindrell shutting down.\n"), std::string::npos);
}

}  // namespace
