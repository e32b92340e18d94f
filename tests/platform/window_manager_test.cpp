// The window manager: posted and sent messages, the nested-loop rules, timers and quitting.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>
#include <vector>

#include "testing.h"
#include "support/test_window.h"
#include "win32.h"

namespace {

// Drives the window layer through real windows and Qt's event loop. The window procedure appends
// each message to one shared list, then calls the hook a test may have set, then hands the message
// to the default procedure. The fixture empties both before it creates the window, and tests then
// pump or fetch messages and look at the list. A last test, without a window, checks which event
// dispatcher is in use.
struct Seen {
  UINT msg;
  WPARAM wParam;
};
std::vector<Seen> seen;
std::function<void(UINT, WPARAM)> onMessage;

// The message is recorded before the hook runs, so a hook that pumps messages itself can count the
// ones that arrive in the nested loop.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  seen.push_back({msg, wParam});
  if (onMessage) onMessage(msg, wParam);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the window exists, because creating it already sends messages that a test
    // reads from the front of the list.
    seen.clear();
    onMessage = nullptr;
    hwnd_ = CreateTestWindow("TestWindow", RecordingProc);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    // The hook goes first: it may hold references to locals of the finished test, and taking the
    // windows down can still send messages.
    onMessage = nullptr;
    platform_testing::SetMessageBoxHook(nullptr);
    platform_testing::ResetWindows();
  }
  int Count(UINT msg) const {
    int n = 0;
    for (const Seen& s : seen) n += s.msg == msg;
    return n;
  }
  HWND hwnd_ = nullptr;
};

DWORD WINAPI PostHundred(LPVOID window) {
  for (WPARAM i = 1; i <= 100; ++i) PostMessageA(static_cast<HWND>(window), WM_USER + 5, i, 0);
  return 0;
}

TEST_F(WindowManager, PostsFromAThreadArriveInOrderOnTheLoopsThread) {
  std::thread::id loop = std::this_thread::get_id();
  std::vector<WPARAM> order;
  bool elsewhere = false;
  onMessage = [&](UINT msg, WPARAM wParam) {
    if (msg != WM_USER + 5) return;
    order.push_back(wParam);
    // Stays true once set, so a single message handled on another thread fails the test.
    elsewhere |= std::this_thread::get_id() != loop;
  };
  HANDLE thread = CreateThread(nullptr, 0, PostHundred, hwnd_, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Closing the handle does not stop the thread; its posts are still awaited below.
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return order.size() == 100; }, 3000));
  std::vector<WPARAM> expected;
  for (WPARAM i = 1; i <= 100; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(elsewhere);
}

TEST_F(WindowManager, CreateSendsCreateAndGetMessageDeliversPostsInOrderThenQuit) {
  EXPECT_EQ(seen.front().msg, (UINT)WM_CREATE);
  for (WPARAM i = 1; i <= 3; ++i) PostMessageA(hwnd_, WM_USER, i, 0);
  // Posted last, and it must come out last: the three messages before it are still delivered.
  PostQuitMessage(7);
  MSG msg;
  std::vector<WPARAM> order;
  // GetMessageA returns 0 for WM_QUIT but still fills msg, which is why the exit code 7 can be
  // read from it after the loop.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    order.push_back(msg.wParam);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(WindowManager, GetMessageBlocksUntilAMessageIsPosted) {
  QElapsedTimer clock;
  clock.start();
  // The timer can fire only if GetMessageA keeps Qt's loop running while it waits. The check below
  // asks for 100 of the 120 ms, to leave slack for timer precision.
  QTimer::singleShot(120, [this] { PostMessageA(hwnd_, WM_USER, 42, 0); });
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_GE(clock.elapsed(), 100);
}

TEST_F(WindowManager, PostedMessagesAreDispatchedWhileAMessageBoxIsOpen) {
  bool dispatchedDuringBox = false;
  // Takes the place of the box, so this code runs while MessageBoxA has not yet returned. The
  // message it posts must be dispatched by the pumping here, not by the outer loop.
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) {
    PostMessageA(hwnd_, WM_USER, 5, 0);
    dispatchedDuringBox = platform_testing::PumpUntil([this] { return Count(WM_USER) == 1; }, 1000);
    return IDOK;
  });
  // The box opens from inside the window procedure, so the later WM_USER arrives nested in the
  // handling of WM_USER + 1.
  onMessage = [](UINT msg, WPARAM) {
    if (msg == WM_USER + 1) MessageBoxA(nullptr, "text", "caption", MB_OK);
  };
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  DispatchMessageA(&msg);
  EXPECT_TRUE(dispatchedDuringBox);
}

TEST_F(WindowManager, CloseReachingTheDefaultProcedureDestroysTheWindow) {
  // A sent message is handled before the call returns, so the results can be checked without
  // pumping.
  SendMessageA(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(Count(WM_DESTROY), 1);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(PostMessageA(hwnd_, WM_USER, 0, 0));
}

TEST_F(WindowManager, TimerTicksDoNotPileUpWhileTheLoopIsBusyAndStopWhenKilled) {
  ASSERT_EQ(SetTimer(hwnd_, 9, 20, nullptr), 9u);
  // Busy for 200 ms: ten periods pass, one tick waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Shorter than the 20 ms period, so that the waiting tick is delivered but normally no fresh one
  // joins it.
  platform_testing::Pump(15);
  EXPECT_EQ(Count(WM_TIMER), 1);
  platform_testing::PumpUntil([this] { return Count(WM_TIMER) >= 3; }, 1000);
  EXPECT_TRUE(KillTimer(hwnd_, 9));
  // Counted after the kill; the 80 ms that follow would hold four more periods if the timer still
  // ran.
  int ticks = Count(WM_TIMER);
  platform_testing::Pump(80);
  EXPECT_EQ(Count(WM_TIMER), ticks);
  EXPECT_FALSE(KillTimer(hwnd_, 9));
}

// GLib's loop writes its wake-up descriptor for every posted event; the choice of Qt's own loop (and of
// X images without shared memory) is made for the application object only and must not reach the
// programs it launches.
TEST(EventLoop, IsQtsOwnAndTheChoiceIsNotInherited) {
  ASSERT_NE(QAbstractEventDispatcher::instance(), nullptr);
  EXPECT_EQ(std::string(QAbstractEventDispatcher::instance()->metaObject()->className()).find("Glib"),
            std::string::npos);
  // Launched programs inherit this process's environment, so a variable still set here would reach
  // them. The test also fails if the caller's shell exports it.
  EXPECT_EQ(getenv("QT_NO_GLIB"), nullptr);
  EXPECT_EQ(getenv("QT_XCB_NO_MITSHM"), nullptr);
}

}  // namespace
