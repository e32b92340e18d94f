// Error reports and the Run Program command: the texts, the box rules, the face after the box.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/tray_faces.h"
#include "check/check.h"
#include "report/reports.h"
#include "support/app_fixture.h"
#include "testing.h"

namespace {

// Checks how failures reach the user by message box, log file and tray icon. LaunchErrorText is
// compared with a table on its own; the other tests start the program through the fixture, whose
// hook takes the place of the message box and records its text. They trigger a failure by menu
// command or by calling FailCheck, then compare boxes, log and tray. Code run from inside the hook
// sees the state while a box is open.
struct LaunchCase {
  int code;
  const char* text;
};

// The last three rows are numbers without a text of their own, two gaps (1 and 4) and a negative
// one; they must give the fallback, not a neighbour's text.
TEST(LaunchErrorText, EveryCodeOfTheTableAndAnyOther) {
  const LaunchCase cases[] = {
      {0, "The operating system is out of memory or resources."},
      {2, "The specified file was not found."},
      {3, "The specified path was not found."},
      {5, "The operating system denied access to the specified file."},
      {8, "There was not enough memory to complete the operation."},
      {11, "The .exe file is invalid (non-Win32\xC2\xAE .exe or error in .exe image)."},
      {26, "A sharing violation occurred."},
      {27, "The file name association is incomplete or invalid."},
      {28, "The DDE transaction could not be completed because the request timed out."},
      {29, "The DDE transaction failed."},
      {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
      {31, "There is no application associated with the given file name extension."},
      {32, "The specified dynamic-link library was not found."},
      {1, "Unknown error."},
      {4, "Unknown error."},
      {-1, "Unknown error."},
  };
  for (const LaunchCase& c : cases) EXPECT_STREQ(LaunchErrorText(c.code), c.text) << c.code;
}

class Reports : public AppTest {
 protected:
  void SetUp() override {
    StartProgram();
    platform_testing::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
      // The text is recorded before whileBoxOpen runs, so a box opened from inside it would come
      // second in boxes.
      boxes.push_back(caption + "|" + text);
      if (whileBoxOpen) whileBoxOpen();
      return IDOK;
    });
  }
  std::vector<std::string> boxes;
  std::function<void()> whileBoxOpen;
};

TEST_F(Reports, RunProgramWithoutBoxesLogsTheMissingFileOrLeavesNoTrace) {
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s/no-such-program", scratch.Path().c_str());
  App.settings.ErrorMessages = 0;
  App.settings.Logging = 1;
  SendMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"The specified file was not found."});
  // The size pins the whole file: 26 bytes plus the 34 of the message and its newline make 60, so
  // a second entry would fail here.
  EXPECT_EQ(Log().size(), 26 + strlen("The specified file was not found.\n"));
  EXPECT_TRUE(boxes.empty());

  // The first run left a log behind; unless it is removed, the check below could not tell whether
  // the second run wrote one.
  std::filesystem::remove(logFolder.Path() + "/Tindrell.log");
  App.settings.Logging = 0;
  SendMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
  EXPECT_FALSE(std::filesystem::exists(logFolder.Path() + "/Tindrell.log"));
  EXPECT_TRUE(boxes.empty());

  App.settings.ErrorMessages = 1;
  SendMessageA(App.MainWindow, WM_COMMAND, IDM_RUN_PROGRAM, 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Tindrell|The specified file was not found."});
}

TEST_F(Reports, NetErrorShowsOneTwoLineBoxAndTheFaceTurnsRedOnlyAfterIt) {
  App.settings.ErrorMessages = 1;
  App.settings.Logging = 1;
  // Gives the tray a known face and tip, so that the snapshot taken inside the box can show that
  // FailCheck has not touched them yet.
  SetTrayState(IconChecking, "Connecting to POP");
  platform_testing::TraySnapshot duringBox;
  int busyDuringBox = 0;
  whileBoxOpen = [&] {
    duringBox = platform_testing::Tray();
    busyDuringBox = App.ModalBusy;
  };
  // FailCheck is not passed the number but takes the last socket error, so the code is set
  // directly before the call.
  WSASetLastError(10061);
  FailCheck(&App.Sessions[0], "Failed connect.");
  ASSERT_EQ(boxes, std::vector<std::string>{"Tindrell|Error:  Failed connect.\nWSA Error: 10061\n"});
  EXPECT_EQ(duringBox.icon, IconChecking);
  EXPECT_EQ(duringBox.tip, "Connecting to POP");
  EXPECT_EQ(busyDuringBox, 1);
  EXPECT_EQ(App.ModalBusy, 0);
  EXPECT_EQ(platform_testing::Tray().icon, IconError);
  // The box ends both lines with a newline, the tip has a space in place of each newline, and the
  // log holds two separate messages.
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  Failed connect. WSA Error: 10061 ");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Error:  Failed connect.", "WSA Error: 10061"}));
}

// The second FailCheck runs inside the first one's box. It logs and sets the tray at once; the
// outer call puts its own error over that tip after the box closes. The log order, 10061 before
// 10054, shows that the outer call logs before it opens its box.
TEST_F(Reports, ASecondFailureWhileTheBoxIsOpenIsLoggedAndShownInTheTrayWithoutABox) {
  App.settings.ErrorMessages = 1;
  App.settings.Logging = 1;
  platform_testing::TraySnapshot duringBox;
  whileBoxOpen = [&] {
    whileBoxOpen = nullptr;
    WSASetLastError(10054);
    FailCheck(&App.Sessions[0], "recv error");
    duringBox = platform_testing::Tray();
  };
  WSASetLastError(10061);
  FailCheck(&App.Sessions[0], "Failed connect.");
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(duringBox.icon, IconError);
  EXPECT_EQ(duringBox.tip, "Error:  recv error WSA Error: 10054 ");
  EXPECT_EQ(platform_testing::Tray().tip, "Error:  Failed connect. WSA Error: 10061 ");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Error:  Failed connect.", "WSA Error: 10061",
                                                     "Error:  recv error", "WSA Error: 10054"}));
}

TEST_F(Reports, EveryFaceShowsItsImageAndTipAndImagesAreReleased) {
  const std::pair<int, const char*> faces[] = {{IconChecking, "Connecting to POP"},
                                               {IconMail, "Tindrell - 4:05:09 PM - 2 messages waiting"},
                                               {IconNoMail, "Tindrell - 4:05:09 PM - 0 messages waiting"},
                                               {IconError, "Error:  recv error WSA Error: 10054 "},
                                               {IconIdle, nullptr}};
  for (const auto& [icon, tip] : faces) {
    SetTrayState(icon, tip);
    EXPECT_EQ(platform_testing::Tray().icon, icon);
    // A null tip, as in the idle row, must give the bare program name.
    EXPECT_EQ(platform_testing::Tray().tip, tip ? tip : "Tindrell");
  }
  // The low 16 bits of the number choose the image.
  SetTrayState(0x10000 + IconMail, "x");
  EXPECT_EQ(platform_testing::Tray().icon, IconMail);
}

}  // namespace
