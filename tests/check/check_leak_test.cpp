// A thousand checks in one process: no descriptor and no memory left behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "check/check.h"
#include "check/check_fixture.h"
#include "res/resource.h"
#include "support/pop3_server.h"
#include "testing.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory's own
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs checks until n sessions have ended and the server has closed its side of each.
void RunChecks(test_support::Pop3Server& server, int n) {
  int done = server.ClosedByServer();
  for (int i = 0; i < n; ++i) {
    StartCheck();
    ASSERT_TRUE(WaitFor(SessionEnded)) << "check " << i;
  }
  ASSERT_TRUE(server.WaitClosedByServer(done + n, 3000));
}

TEST_F(CheckTest, ThousandChecksLeaveNoDescriptorAndNoMemoryBehind) {
  test_support::Pop3Server server(test_support::GoodScript(3));
  PointAt("127.0.0.1", server.Port());
  App.settings.Logging = 0;
  RunChecks(server, 50);  // warm-up: Qt's and the allocator's first growth
  int descriptors = OpenDescriptors();
  [[maybe_unused]] long residentKb = ResidentKb();  // not compared under the sanitizers

  RunChecks(server, 1000);
  EXPECT_EQ(OpenDescriptors(), descriptors);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator grows on its own; its leak check covers this build
  EXPECT_LT(ResidentKb() - residentKb, 2048) << "kB grown over 1000 checks";
#endif
  EXPECT_EQ(server.Connections(), 1050);
  EXPECT_EQ(platform_testing::Tray().icon, IDI_MAIL);
}

}  // namespace
