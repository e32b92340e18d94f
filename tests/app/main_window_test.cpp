// The program's frame in process: start-up order, commands, and the exit path through OnDestroy.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <cstring>

#include "app/app_state.h"
#include "support/temp_store.h"
#include "testing.h"

namespace {

// Runs the program's entry in this process; `during` runs from inside its loop.
int RunEntry(const std::function<void()>& during) {
  // Queued before WinMain, which returns after its loop has ended. The zero delay makes it run
  // once that loop turns, when the main window exists.
  QTimer::singleShot(0, during);
  // WinMain takes a writable string, so a literal cannot be passed directly.
  static char empty[] = "";
  return WinMain(nullptr, nullptr, empty, SW_SHOWDEFAULT);
}

TEST(MainWindow, CloseMenuAndUnknownCommandsChangeNothingAndExitLeavesThroughOnDestroy) {
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  int result = RunEntry([] {
    ASSERT_TRUE(IsWindow(App.MainWindow));
    EXPECT_NE(App.CheckTimer, 0u);
    EXPECT_EQ(App.SocketsReady, 1);
    AppState before;
    // Copied as raw bytes because the comparison below is of raw bytes too, padding included.
    memcpy(&before, &App, sizeof App);
    // Sent, not posted, so each command has been handled before the state is compared.
    for (WPARAM id : {(WPARAM)IDM_CLOSE_MENU, (WPARAM)12345, (WPARAM)0})
      SendMessageA(App.MainWindow, WM_COMMAND, id, 0);
    EXPECT_EQ(memcmp(&before, &App, sizeof App), 0);
    EXPECT_TRUE(IsWindow(App.MainWindow));
    PostMessageA(App.MainWindow, WM_COMMAND, IDM_EXIT, 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(App.MainWindow));
  EXPECT_EQ(App.CheckTimer, 0u);
  EXPECT_EQ(App.SocketsReady, 0);
  EXPECT_FALSE(platform_testing::Tray().present);
  platform_testing::ResetWindows();
}

// The system menu's close (Alt+F4 on the hidden window) is no exit; a close request is.
TEST(MainWindow, TheSystemMenusCloseIsIgnoredAndACloseRequestEndsTheLoop) {
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  int result = RunEntry([] {
    SendMessageA(App.MainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageA(App.MainWindow, WM_SYSCOMMAND, SC_CLOSE | 2, 0);  // the low four bits are the system's own
    EXPECT_TRUE(IsWindow(App.MainWindow));
    PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(App.MainWindow));
  platform_testing::ResetWindows();
}

TEST(MainWindow, ExitWritesTheShutdownLineAtProcessExit) {
  TempStore store;
  TempDir logDir;
  store.Put("Logging", "on");
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  std::string logPath = logDir.Path() + "/Tindrell.log";
  // The line is written as the process ends, so a child has to do the ending. It leaves through
  // exit, which runs the exit handlers that _exit would skip.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = RunEntry([&] {
      snprintf(App.LogFilePath, sizeof App.LogFilePath, "%s", logPath.c_str());
      PostMessageA(App.MainWindow, WM_COMMAND, IDM_EXIT, 0);
    });
    exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = ReadFileBytes(logPath);
  // The closing line is ": " and 24 characters of text, 26 together, after at least 24 characters
  // in front.
  ASSERT_GE(log.size(), 24u + 2 + 24);
  EXPECT_EQ(log.substr(log.size() - 26), ": Tindrell shutting down.\n");
}

}  // namespace
