// Check Now chosen again and again while the server accepts and never speaks: the program in
// this process, through its real dispatcher, keeps one session and answers SIGTERM at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "check/check_fixture.h"
#include "faults/proc_fds.h"
#include "support/pop3_server.h"

using namespace test_support;

namespace {

TEST_F(CheckTest, CheckNowAgainAndAgainAgainstASilentServerKeepsOneSessionAndSigtermEndsTheProgram) {
  Pop3Server server(Pop3Script{});  // accepts, never speaks
  PointAt("127.0.0.1", server.Port());
  int sockets = OpenSockets(getpid());
  const int kChecks = 20;
  for (int i = 1; i <= kChecks; ++i) {
    PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
    ASSERT_TRUE(WaitFor([&] { return server.Connections() == i && server.ClosedByClient() == i - 1; })) << i;
    // The server's side is this process's too: one session socket and its accepted peer.
    EXPECT_EQ(OpenSockets(getpid()), sockets + 2) << i;
  }
  EXPECT_TRUE(server.Lines().empty());
  EXPECT_EQ(App.Sessions[0].Step, 0);
  EXPECT_EQ(App.ModalBusy, 0);

  auto asked = std::chrono::steady_clock::now();
  raise(SIGTERM);  // the layer's close signals: a close request to the main window
  ASSERT_TRUE(WaitFor([] { return !IsWindow(App.MainWindow); }, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient() == kChecks; })) << "the last session closed on exit";
  EXPECT_TRUE(check.boxes.empty());
}

}  // namespace
