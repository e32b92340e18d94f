// Events and their waits: a signal wakes one wait once, a signal before the wait is kept, and nothing
// calls back after UnregisterWait.
#include <gtest/gtest.h>

#include "testing.h"
#include "win32.h"

namespace {

// Counts the callbacks of auto-reset events. A test builds a Waited, registers its wait with Count
// as the callback, signals the event and reads calls after pumping the message loop. Count reaches
// that counter through the context pointer, so the Waited must outlive its registration.
void CALLBACK Count(PVOID context, BOOLEAN timedOut) {
  EXPECT_FALSE(timedOut);
  ++*static_cast<int*>(context);
}

struct Waited {
  explicit Waited(BOOL initial) { event = CreateEventA(nullptr, FALSE, initial, nullptr); }
  ~Waited() {
    // The wait goes before the event it watches, and before calls, which its callback writes to.
    if (wait) UnregisterWait(wait);
    CloseHandle(event);
  }
  bool Register() {
    return RegisterWaitForSingleObject(&wait, event, Count, &calls, INFINITE, WT_EXECUTEDEFAULT) != FALSE;
  }
  HANDLE event = nullptr;
  HANDLE wait = nullptr;
  int calls = 0;
};

TEST(Events, EachSignalCallsBackOnce) {
  Waited w(FALSE);
  ASSERT_TRUE(w.event);
  ASSERT_TRUE(w.Register());
  ASSERT_TRUE(SetEvent(w.event));
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return w.calls == 1; }, 3000));
  ASSERT_TRUE(SetEvent(w.event));
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return w.calls == 2; }, 3000));
  // PumpUntil stops as soon as the count is 2, so a surplus callback could only show during this
  // further pumping.
  platform_testing::Pump(20);
  EXPECT_EQ(w.calls, 2);
}

TEST(Events, ASignalBeforeTheWaitIsKept) {
  Waited w(TRUE);
  ASSERT_TRUE(w.Register());
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return w.calls == 1; }, 3000));
}

TEST(Events, NothingCallsBackAfterUnregisterWait) {
  Waited w(FALSE);
  ASSERT_TRUE(w.Register());
  ASSERT_TRUE(SetEvent(w.event));  // its callback is queued now
  ASSERT_TRUE(UnregisterWait(w.wait));
  // Cleared so that the destructor doesn't unregister the same wait twice.
  w.wait = nullptr;
  platform_testing::Pump(20);
  EXPECT_EQ(w.calls, 0);
}

TEST(Events, OnlyWhatTheLayerSupportsIsAccepted) {
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr) << "manual-reset events";
  Waited w(FALSE);
  HANDLE wait = nullptr;
  EXPECT_FALSE(RegisterWaitForSingleObject(&wait, w.event, Count, &w.calls, 1000, WT_EXECUTEDEFAULT));
}

}  // namespace
