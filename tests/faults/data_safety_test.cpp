// Saved settings survive what can happen around a save: a second copy saving at once, a SIGKILL
// between writes, a store that cannot be written; a full file system costs log lines and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

#include "check/check_fixture.h"
#include "config/activity_log.h"
#include "config/password_store.h"
#include "faults/scratch_mount.h"
#include "res/resource.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

// The keys in the order SaveSettings writes them.
const std::vector<std::string> kSaveOrder = {
    "POPAddress",       "User",          "Password", "SoundFile",  "ProgramFile",    "Port",       "Interval",
    "ErrorMessages",    "Logging",       "Sound",    "RunProgram", "ProgramCmdLine", "ProgramDir", "WhenToPlaySound",
    "WhenToRunProgram", "ProgramOptions"};

// A record that differs from the other one in every field; long texts fill their capacities.
struct StoredRecord {
  Settings s;
  AccountSettings a;
};

StoredRecord Record(bool longTexts) {
  StoredRecord r;
  Settings& s = r.s;
  AccountSettings& a = r.a;
  SetDefaultSettings(&s);
  SetDefaultAccount(&a);
  char c = longTexts ? 'a' : 'b';
  for (auto [field, size] : {std::pair<char*, size_t>{a.POPAddress, sizeof a.POPAddress},
                             {a.User, sizeof a.User},
                             {s.SoundFile, sizeof s.SoundFile},
                             {s.ProgramFile, sizeof s.ProgramFile},
                             {s.ProgramCmdLine, sizeof s.ProgramCmdLine},
                             {s.ProgramDir, sizeof s.ProgramDir}}) {
    size_t length = longTexts ? size - 1 : 7;
    memset(field, c, length);
    field[length] = '\0';
  }
  snprintf(a.Password, sizeof a.Password, "%s", longTexts ? "alpha-password" : "bravo");
  a.Port = longTexts ? 110 : 995;
  s.Interval = longTexts ? 5 : 30;
  s.ErrorMessages = s.Logging = s.Sound = s.RunProgram = longTexts;
  s.WhenToPlaySound = s.WhenToRunProgram = !longTexts;
  s.ProgramOptions = longTexts ? 1 : 3;
  return r;
}

void Save(const StoredRecord& r) {
  App.settings = r.s;
  App.Accounts[0] = r.a;
  App.AccountCount = 1;
  SaveSettings();
}

// What each of two records leaves in the store, to tell any stored value as 'a', 'b', missing '-' or torn '?'.
class Versions {
 public:
  Versions(const TempStore& store, const StoredRecord& a, const StoredRecord& b) : store_(store), a_(a), b_(b) {
    Save(a);
    for (const std::string& name : kSaveOrder) stored_[name].first = store.Get(name);
    Save(b);
    for (const std::string& name : kSaveOrder) stored_[name].second = store.Get(name);
  }
  char Which(const std::string& name) const {
    if (!store_.Has(name)) return '-';
    std::string value = store_.Get(name);
    if (name == "Password") {  // sealed anew on every save: told apart by what it opens to
      char opened[256];
      if (!UnprotectPassword(value.c_str(), opened, sizeof opened)) return '?';
      return strcmp(opened, a_.a.Password) == 0 ? 'a' : strcmp(opened, b_.a.Password) == 0 ? 'b' : '?';
    }
    return value == stored_.at(name).first ? 'a' : value == stored_.at(name).second ? 'b' : '?';
  }
  // One letter per key, in save order.
  std::string All() const {
    std::string letters;
    for (const std::string& name : kSaveOrder) letters += Which(name);
    return letters;
  }

 private:
  const TempStore& store_;
  StoredRecord a_, b_;
  std::map<std::string, std::pair<std::string, std::string>> stored_;
};

// Stray temporary value files anywhere in the store, by key.
std::vector<std::string> TemporaryFiles(const TempStore& store) {
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(store.ConfigHome()))
    if (entry.path().filename().string().rfind("@.tmp.", 0) == 0)
      keys.push_back(entry.path().parent_path().filename().string());
  return keys;
}

// A forked copy of this process that saves; killed and reaped on every path.
class SavingChild {
 public:
  // Saves the record over and over until runMs have passed (at least once); the hook runs before each rename.
  SavingChild(const StoredRecord& s, int runMs, std::function<void()> hook = nullptr) {
    pid_ = fork();
    if (pid_ != 0) return;
    platform_testing::SetRegistryWriteHook(std::move(hook));
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(runMs);
    do Save(s);
    while (std::chrono::steady_clock::now() < end);
    _exit(0);
  }
  ~SavingChild() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() {
    if (pid_ <= 0 || status_ != -1) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
  }
  // The wait status, -1 after the timeout.
  int Wait(int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST(DataSafety, TwoCopiesSavingAtOnceLeaveEveryValueWhollyOneOrTheOther) {
  TempStore store;
  Versions versions(store, Record(true), Record(false));
  fs::remove_all(store.ConfigHome() + "/Tindrell");  // both copies also race to make the store and its key
  SavingChild first(Record(true), 700), second(Record(false), 700);
  std::map<char, int> seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((first.Running() || second.Running()) && std::chrono::steady_clock::now() < deadline) {
    std::string now = versions.All();
    for (char c : now) ++seen[c];
    ASSERT_EQ(now.find('?'), std::string::npos) << "a torn value, keys in save order: " << now;
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  std::string last = versions.All();
  EXPECT_EQ(last.find_first_not_of("ab"), std::string::npos) << last;
  EXPECT_TRUE(TemporaryFiles(store).empty());
  EXPECT_GT(seen['a'] + seen['b'], 1000) << "the values were read while both copies wrote";
}

// Killed at the k-th write, between the temporary file's fsync and its rename: the keys before it
// hold the new value, the rest the old one; only key k keeps a stray temporary file.
TEST(DataSafety, AKillInTheMiddleOfSaveSettingsLeavesEveryValueOldOrNew) {
  for (size_t k : {1u, 2u, 3u, 9u, 16u}) {
    SCOPED_TRACE(k);
    TempStore store;
    Versions versions(store, Record(true), Record(false));
    Save(Record(true));
    int writes = 0;
    SavingChild child(Record(false), 0, [&] {
      if (++writes == static_cast<int>(k)) raise(SIGKILL);
    });
    int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(versions.All(), std::string(k - 1, 'b') + std::string(16 - (k - 1), 'a'));
    EXPECT_EQ(TemporaryFiles(store), std::vector<std::string>{kSaveOrder[k - 1]});
    // The stray file is never read, and the next save of its key is whole.
    Save(Record(false));
    EXPECT_EQ(versions.All(), std::string(16, 'b'));
  }
}

// A store that cannot be written: the save is lost without a word, the old values stay readable.
TEST(DataSafety, AStoreThatCannotBeWrittenLosesTheSaveSilently) {
  TempStore store;
  Versions versions(store, Record(false), Record(true));
  Save(Record(false));
  ScratchMount readOnly = ScratchMount::ReadOnly(store.ConfigHome());
  if (!readOnly.Ready()) GTEST_SKIP() << readOnly.Why();
  Save(Record(true));
  EXPECT_EQ(versions.All(), std::string(16, 'a'));
  EXPECT_TRUE(TemporaryFiles(store).empty());
  App = AppState{};
  LoadSettings();
  EXPECT_STREQ(App.Accounts[0].Password, "bravo");
  EXPECT_EQ(App.settings.Interval, 30);
}

// The real program on an empty store it cannot create: the repairs of its start are lost, it runs and ends as usual.
TEST(DataSafety, TheProgramRunsOnAStoreItCannotCreate) {
  TempStore store;
  ScratchMount readOnly = ScratchMount::ReadOnly(store.ConfigHome());
  if (!readOnly.Ready()) GTEST_SKIP() << readOnly.Why();
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("box: Tindrell: Tindrell - no mail server set; ")) << "the first start, with no server set";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
  EXPECT_FALSE(store.Has("Port"));
}

// Every log line is a whole entry: a time stamp, ": " and a message ending the line.
::testing::AssertionResult WholeLines(const std::string& log) {
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    if (end - start < 26 || log.compare(start + 24, 2, ": ") != 0)
      return ::testing::AssertionFailure() << "torn line: " << log.substr(start, end - start);
  if (start != log.size()) return ::testing::AssertionFailure() << "unended: " << log.substr(start);
  return ::testing::AssertionSuccess();
}

// A check while the log's file system is full runs to its face with nothing logged; once space is
// freed, the next check's lines appear, whole.
TEST_F(CheckTest, ALogOnAFullFileSystemLosesLinesAndNothingElse) {
  ScratchMount disk = ScratchMount::SmallTmpfs(scratch.Path(), 64 * 1024);
  if (!disk.Ready()) GTEST_SKIP() << disk.Why();
  snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s/Tindrell.log", scratch.Path().c_str());
  test_support::Pop3Server server(test_support::GoodScript(3));
  PointAt("127.0.0.1", server.Port());
  // The log's last page left with 10 bytes free, so the next line would cross into a page there is no room for.
  LogPrintf("%s\n", std::string(4096 - 10 - 27, 'x').c_str());
  std::string filler = scratch.Path() + "/filler";
  ASSERT_TRUE(FillFileSystem(filler));
  std::string before = ReadFileBytes(App.LogFilePath);

  for (int check = 1; check <= 2; ++check) {
    PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
    ASSERT_TRUE(WaitFor([&] { return server.Lines().size() == 5u * check && SessionEnded(); })) << check;
    EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
    if (check == 1) {
      EXPECT_TRUE(WholeLines(ReadFileBytes(App.LogFilePath)));
      fs::remove(filler);
    }
  }
  std::string log = ReadFileBytes(App.LogFilePath);
  EXPECT_TRUE(WholeLines(log));
  EXPECT_EQ(log.rfind(before, 0), 0u) << "what was logged before stays";
  EXPECT_TRUE(LoggedInOrder(log.substr(before.size()), {"Resolve host name 127.0.0.1:", "Disconnecting\n"}));
  EXPECT_TRUE(check.boxes.empty());
}

}  // namespace
