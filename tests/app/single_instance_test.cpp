// The registered messages the running copy answers: a new notification area, a second start.
#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "app/tray_faces.h"
#include "support/app_fixture.h"
#include "testing.h"

namespace {

// The shell lost the entry (Explorer restarted): "TaskbarCreated" brings it back as it was.
TEST_F(AppTest, TaskbarCreatedAddsTheEntryAgainWithItsFaceAndTip) {
  StartProgram();
  App.TaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
  ASSERT_NE(App.TaskbarCreatedMessage, 0u);
  SetTrayState(IconMail, "Tindrell - 4:05:09 PM - 2 messages waiting");
  Shell_NotifyIconA(NIM_DELETE, &App.TrayEntry);
  ASSERT_FALSE(platform_testing::Tray().present);
  SendMessageA(App.MainWindow, App.TaskbarCreatedMessage, 0, 0);
  platform_testing::TraySnapshot tray = platform_testing::Tray();
  ASSERT_TRUE(tray.present);
  EXPECT_EQ(tray.icon, IDI_MAIL);
  EXPECT_EQ(tray.tip, "Tindrell - 4:05:09 PM - 2 messages waiting");
}

TEST_F(AppTest, ASecondStartsMessageStartsACheckAsAClickWould) {
  StartProgram();
  snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "127.0.0.1");  // a server to check
  App.CheckNowMessage = RegisterWindowMessageA("Tindrell.CheckNow");
  ASSERT_NE(App.CheckNowMessage, 0u);
  EXPECT_EQ(RegisterWindowMessageA("Tindrell.CheckNow"), App.CheckNowMessage) << "one number per name";
  int serial = App.CheckSerial;
  PostMessageA(HWND_BROADCAST, App.CheckNowMessage, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return App.CheckSerial == serial + 1; }));
  EXPECT_EQ(App.CheckByUser, 1);
}

}  // namespace
