// The activity log: its place, the time stamp and the line format.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "app/app_state.h"
#include "config/activity_log.h"
#include "support/temp_store.h"

namespace {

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
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_wday = c.weekday;
    char stamp[32];
    FormatLogTime(&t, stamp);
    EXPECT_STREQ(stamp, c.expected);
    EXPECT_EQ(strlen(stamp), 24u);
  }
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&App, 0, sizeof App);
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
  ASSERT_GT(log.size(), 26u);
  EXPECT_EQ(log.substr(24, 2), ": ");
  std::string withoutStamps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    withoutStamps += (line.size() > 26 && line[24] == ':' && line[3] == ' ' ? line.substr(26) : line) + "\n";
  EXPECT_EQ(withoutStamps,
            "Resolve host name pop.example.com:110\n"
            "Error:  recv error\n"
            "WSA Error: 10054\n"
            "recv: +OK ready\r\n");
}

TEST_F(LogFile, ALineLongerThanTheBufferIsWrittenWholeAndADeletedFileComesBack) {
  App.settings.Logging = 1;
  std::string reply(3000, 'x');
  LogPrintf("recv: %s\n", reply.c_str());
  EXPECT_NE(Content().find("recv: " + reply + "\n"), std::string::npos);
  std::filesystem::remove(path_);
  LogPrintf("again\n");
  EXPECT_NE(Content().find(": again\n"), std::string::npos);
}

TEST(LogFilePath, IsBesideTheProgramFile) {
  SetLogFilePath();
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string expected = std::filesystem::path(exe).parent_path().string() + "/Tindrell.log";
  if (expected.size() < sizeof App.LogFilePath) {
    EXPECT_EQ(App.LogFilePath, expected);
  }
}

}  // namespace
