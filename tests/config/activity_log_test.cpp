// The activity log: its place, the time stamp and the line format.
#include "config/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "app/app_state.h"
#include "support/case_name.h"
#include "support/temp_store.h"

namespace {

// Checks the activity log from outside: the stamp text, the layout of an entry, the mode of the
// file and what happens when something else stands at its path. The fixture clears the global App,
// restores the default settings and points App.LogFilePath into a temporary directory, so a test
// has to turn Logging on itself before LogPrintf writes. What was logged is judged by reading the
// file back. The parameterized suites build on that fixture and run one body over several umasks
// or kinds of obstacle.
struct StampCase {
  int year, month, day, hour, minute, second, weekday;
  const char* expected;
};

TEST(ActivityLog, TimeStampIsCtimeWithTheDayZeroPadded) {
  const StampCase cases[] = {
      {2026, 3, 5, 9, 5, 7, 4, "Thu Mar 05 09:05:07 2026"},
      {2026, 12, 22, 23, 59, 59, 2, "Tue Dec 22 23:59:59 2026"},
      {2000, 1, 1, 0, 0, 0, 6, "Sat Jan 01 00:00:00 2000"},
  };
  for (const StampCase& c : cases) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0: March 2026 is stored as 126 and 2.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // Nothing here calls mktime, which would work out the weekday, so the table supplies it: 4 is
    // Thursday.
    t.tm_wday = c.weekday;
    char stamp[32];
    FormatLogTime(&t, stamp);
    EXPECT_STREQ(stamp, c.expected);
    // No line end is counted, unlike the text of ctime, which closes with one. The entry test
    // below relies on these 24 characters for its offsets.
    EXPECT_EQ(strlen(stamp), 24u);
  }
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&App, 0, sizeof App);
    // Must follow the memset, which would wipe the defaults again.
    SetDefaultSettings(&App.settings);
    path_ = dir_.Path() + "/Tindrell.log";
    snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s", path_.c_str());
  }
  std::string Content() const { return ReadFileBytes(path_); }
  TempDir dir_;
  std::string path_;
};

TEST_F(LogFile, NothingIsWrittenOrCreatedWhileLoggingIsOff) {
  LogPrintf("Tindrell starting.\n");
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LogFile, EachEntryIsStampColonBlankAndTheMessage) {
  App.settings.Logging = 1;
  LogPrintf("Resolve host name %s:%d\n", "pop.example.com", 110);
  LogPrintf("Error:  %s\nWSA Error: %d\n", "recv error", 10054);
  LogPrintf("recv: %s", "+OK ready\r\n");
  std::string log = Content();
  // 24 characters of stamp and the two of ": " make 26; anything longer has a message behind them.
  ASSERT_GT(log.size(), 26u);
  EXPECT_EQ(log.substr(24, 2), ": ");
  std::string withoutStamps;
  std::istringstream lines(log);
  // Takes the stamp off where there is one. "WSA Error: 10054" has 16 characters and stays whole,
  // which shows that a line break inside a message starts no new stamp. getline drops the \n but
  // keeps the \r of the server reply.
  for (std::string line; std::getline(lines, line);)
    withoutStamps += (line.size() > 26 && line[24] == ':' && line[3] == ' ' ? line.substr(26) : line) + "\n";
  EXPECT_EQ(withoutStamps,
            "Resolve host name pop.example.com:110\n"
            "Error:  recv error\n"
            "WSA Error: 10054\n"
            "recv: +OK ready\r\n");
}

// A message's line ends, CR LF (a command as sent) or LF, each written once: none doubled, none added.
struct LineEndCase {
  const char* name;
  const char* message;
  const char* textModeWrites;  // what a write whose text mode adds a CR before each LF puts down
};
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class LogLineEndTest : public LogFile, public testing::WithParamInterface<LineEndCase> {};

TEST_P(LogLineEndTest, TheLinuxLogHoldsTheMessageAsGiven) {
  App.settings.Logging = 1;
  LogPrintf("%s", GetParam().message);
  LogPrintf("%s", GetParam().message);
  const std::string log = Content();
  const std::string entry = std::string(": ") + GetParam().message;
  ASSERT_EQ(log.size(), 2 * (24 + entry.size())) << log;
  EXPECT_EQ(log.substr(24, entry.size()), entry);
  EXPECT_EQ(log.substr(2 * 24 + entry.size()), entry);
  EXPECT_EQ(log.find("\r\r"), std::string::npos);
  EXPECT_EQ(log.find("\n\n"), std::string::npos);
}

TEST_P(LogLineEndTest, WhereTextModeAddsTheCrEachLineEndsInOneCrLf) {
  std::string message = GetParam().message;
  DropCrBeforeLf(message.data());
  message.resize(strlen(message.c_str()));
  std::string written;
  for (char c : message) written += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(written, GetParam().textModeWrites);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LogLineEndTest,
    testing::Values(LineEndCase{"OwnLf", "connect\n", "connect\r\n"},
                    LineEndCase{"CommandsCrLf", "send QUIT\r\n", "send QUIT\r\n"},
                    LineEndCase{"TwoLines", "Error:  recv error\nWSA Error: 10054\n",
                                "Error:  recv error\r\nWSA Error: 10054\r\n"},
                    LineEndCase{"TwoCommandLines", "a1 LOGIN\r\na2 STATUS\r\n", "a1 LOGIN\r\na2 STATUS\r\n"},
                    LineEndCase{"LoneCrKept", "recv: a\rb\r\n", "recv: a\rb\r\n"}),
    test_support::CaseName());

TEST_F(LogFile, ALineLongerThanTheBufferIsWrittenWholeAndADeletedFileComesBack) {
  App.settings.Logging = 1;
  std::string reply(3000, 'x');
  LogPrintf("recv: %s\n", reply.c_str());
  EXPECT_NE(Content().find("recv: " + reply + "\n"), std::string::npos);
  // A logger that kept the first file open would go on writing into the removed one, and the path
  // would stay empty.
  std::filesystem::remove(path_);
  LogPrintf("again\n");
  EXPECT_NE(Content().find(": again\n"), std::string::npos);
}

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a failed lstat gives mode 0 and not stray memory. lstat describes a link
  // itself, not what it points to.
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class LogUmaskTest : public LogFile, public testing::WithParamInterface<mode_t> {};

// Umask 0277 also takes the owner's write bit: a mode of 0600 passed to open alone would come out
// as 0400.
TEST_P(LogUmaskTest, ANewLogIsPrivateWhateverTheUmask) {
  App.settings.Logging = 1;
  mode_t saved = umask(GetParam());
  LogPrintf("Tindrell starting.\n");
  LogPrintf("Tindrell shutting down.\n");
  // The umask belongs to the whole process, so it is put back before anything is checked.
  umask(saved);
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_NE(Content().find("Tindrell shutting down.\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Umasks, LogUmaskTest, testing::Values(0000, 0022, 0077, 0277),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           char name[16];
                           snprintf(name, sizeof name, "Umask%03o", static_cast<unsigned>(info.param));
                           return std::string(name);
                         });

TEST_F(LogFile, AnExistingLogOpenToOthersIsNarrowedAndKept) {
  App.settings.Logging = 1;
  WriteFileBytes(path_, "earlier\n");
  chmod(path_.c_str(), 0666);
  LogPrintf("next\n");
  EXPECT_EQ(ModeOf(path_), 0600u);
  // rfind with position 0 matches at the very start only: the old text is still first and the new
  // entry comes after it.
  EXPECT_EQ(Content().rfind("earlier\n", 0), 0u);
  EXPECT_NE(Content().find(": next\n"), std::string::npos);
}

// What can stand where the log belongs: nothing is written through it or into it, nothing waits.
struct LogHostileCase {
  const char* name;
  void (*make)(const std::string& log, const std::string& target);
};
void PrintTo(const LogHostileCase& c, std::ostream* os) { *os << c.name; }

class LogHostileTest : public LogFile, public testing::WithParamInterface<LogHostileCase> {};

TEST_P(LogHostileTest, NothingIsWrittenAndNothingWaits) {
  App.settings.Logging = 1;
  TempDir elsewhere;
  std::string target = elsewhere.Path() + "/target";
  GetParam().make(path_, target);
  struct stat before {};
  lstat(path_.c_str(), &before);
  // A FIFO with a reader would take the lines; this end of it reads whatever arrives.
  int reader = S_ISFIFO(before.st_mode) ? open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  // Content and existence are both noted, so a target created empty through the dangling link is
  // noticed too.
  std::string targetBefore = ReadFileBytes(target);
  bool targetExisted = std::filesystem::exists(target);

  auto start = std::chrono::steady_clock::now();
  // A hundred lines of 1001 bytes are about 100 kB, more than the 64 kB a Linux pipe holds by
  // default. Blocking writes into the FIFO would hang here, as nothing reads it meanwhile.
  for (int i = 0; i < 100; ++i) LogPrintf("%s\n", std::string(1000, 'x').c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  struct stat after {};
  lstat(path_.c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(std::filesystem::exists(target), targetExisted);
  EXPECT_EQ(ReadFileBytes(target), targetBefore);
  if (reader >= 0) {
    char byte;
    // read gives 0 when no writer has the FIFO open and -1 when one has but sent nothing; 1 would
    // mean a logged byte.
    EXPECT_LE(read(reader, &byte, 1), 0) << "a line went into the FIFO";
    close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogHostileTest,
    testing::Values(LogHostileCase{"LinkToAFileElsewhere",
                                   [](const std::string& log, const std::string& target) {
                                     WriteFileBytes(target, "not the log's\n");
                                     std::filesystem::create_symlink(target, log);
                                   }},
                    LogHostileCase{"DanglingLink",
                                   [](const std::string& log, const std::string& target) {
                                     std::filesystem::create_symlink(target, log);
                                   }},
                    LogHostileCase{"FifoWithAReader",
                                   [](const std::string& log, const std::string&) { mkfifo(log.c_str(), 0600); }},
                    LogHostileCase{"Directory", [](const std::string& log,
                                                   const std::string&) { std::filesystem::create_directory(log); }}),
    test_support::CaseName());

TEST(LogFilePath, IsBesideTheProgramFile) {
  SetLogFilePath();
  char exe[4096];
  // readlink adds no terminator, hence the byte kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string expected = std::filesystem::path(exe).parent_path().string() + "/Tindrell.log";
  // A path too long for the field is not compared.
  if (expected.size() < sizeof App.LogFilePath) {
    EXPECT_EQ(App.LogFilePath, expected);
  }
}

}  // namespace
