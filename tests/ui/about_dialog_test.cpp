// The About dialog driven through its real widgets: opening, closing, and the three links opened
// by the shell (a stand-in opener on PATH records what it was given).
#include "ui/about_dialog.h"

#include <sys/stat.h>

#include <QGroupBox>

#include "platform/scratch_dir.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "ui/dialog_driver.h"

namespace {

using platform_tests::ScopedEnv;
using ui_tests::Command;
using ui_tests::Dialog;
using ui_tests::WhenDialogOpens;

const int kLinkIds[] = {IDC_ABOUT_EMAIL, IDC_ABOUT_HOMEPAGE, IDC_ABOUT_WEBSITE};
const char* const kLinks[] = {"mailto:author@example.com", "https://www.example.org/~author/",
                              "https://www.example.com/"};
const char* const kLinkNames[] = {"Email", "HomePage", "WebSite"};

class AboutDialog : public AppTest {
 protected:
  AboutDialog() {
    // The desktop's opener, replaced by a script that appends its argument to a file.
    opened = scratch.Path() + "/opened";
    std::string bin = scratch.Path() + "/bin";
    WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    path = std::make_unique<ScopedEnv>("PATH", bin + ":" + (getenv("PATH") ? getenv("PATH") : ""));
    StartProgram();
  }
  // Opens the dialog through its command and runs steps inside it; false when it never opened.
  bool Run(std::function<void(const Dialog&)> steps) {
    auto ran = WhenDialogOpens(std::move(steps));
    Command(IDM_ABOUT);
    return *ran;
  }
  std::string Opened() const { return ReadFileBytes(opened); }
  bool WaitForOpened() const {
    return WaitFor([this] { return !Opened().empty() && Opened().back() == '\n'; }, 3000);
  }

  std::string opened;
  std::unique_ptr<ScopedEnv> path;
};

TEST_F(AboutDialog, OpensWithNameVersionAndBlueUnderlinedLinksAndHoldsModalBusy) {
  ASSERT_TRUE(Run([](const Dialog& d) {
    EXPECT_EQ(App.ModalBusy, 1);
    EXPECT_EQ(d.Caption(), "Tindrell");
    QLabel* about = nullptr;
    for (QLabel* label : d.widget->findChildren<QLabel*>())
      if (label->text().contains("Version")) about = label;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text().toStdString(), " Tindrell\n Version 1.0");
    d.widget->grab();  // colours are asked for (WM_CTLCOLORSTATIC) when a static paints
    DWORD menu = GetSysColor(COLOR_MENU);
    QColor menuColor(GetRValue(menu), GetGValue(menu), GetBValue(menu));
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(kLinks[i]);
      EXPECT_EQ(d.Text(kLinkIds[i]), kLinks[i]);
      QLabel* link = d.Label(kLinkIds[i]);
      ASSERT_NE(link, nullptr);
      EXPECT_TRUE(link->font().underline());
      EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      EXPECT_EQ(link->palette().color(QPalette::Window), menuColor);
    }
    EXPECT_NE(about->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The sunken text and the group box take no clicks.
    QTest::mouseClick(about, Qt::LeftButton);
    for (QGroupBox* box : d.widget->findChildren<QGroupBox*>()) QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(d.Open());
    d.Click(IDOK);
  }));
  EXPECT_EQ(App.ModalBusy, 0);
  EXPECT_EQ(Opened(), "");
}

// Every way of closing it without a link opens nothing. Escape closing it is our choice.
struct CloseCase {
  const char* name;
  std::function<void(const Dialog&)> close;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
class AboutDialogClose : public AboutDialog, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AboutDialogClose, ClosesAndOpensNothing) {
  ASSERT_TRUE(Run([this](const Dialog& d) {
    GetParam().close(d);
  }));
  EXPECT_EQ(App.ModalBusy, 0);
  platform_testing::Pump(100);
  EXPECT_EQ(Opened(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AboutDialogClose,
    ::testing::Values(CloseCase{"OkButton", [](const Dialog& d) { d.Click(IDOK); }},
                      CloseCase{"Enter", [](const Dialog& d) { QTest::keyClick(d.widget, Qt::Key_Return); }},
                      CloseCase{"CloseRequest", [](const Dialog& d) { d.widget->close(); }},
                      CloseCase{"CloseMessage", [](const Dialog& d) { SendMessageA(d.hwnd, WM_CLOSE, 0, 0); }},
                      CloseCase{"Escape", [](const Dialog& d) { QTest::keyClick(d.widget, Qt::Key_Escape); }}),
    test_support::CaseName());

// A click on a link opens exactly its own string and closes the dialog.
class AboutDialogLink : public AboutDialog, public ::testing::WithParamInterface<int> {};

TEST_P(AboutDialogLink, OpensItsStringAndCloses) {
  int i = GetParam();
  bool boxShown = false;
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) {
    boxShown = true;
    return IDOK;
  });
  ASSERT_TRUE(Run([i](const Dialog& d) {
    d.Click(kLinkIds[i]);
  }));
  ASSERT_TRUE(WaitForOpened());
  EXPECT_EQ(Opened(), std::string(kLinks[i]) + "\n");
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(App.ModalBusy, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, AboutDialogLink, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kLinkNames[info.param]); });

TEST_F(AboutDialog, AFailedOpenShowsItsBoxAndStillCloses) {
  std::string noOpener = scratch.Path() + "/empty";
  WriteFileBytes(noOpener + "/nothing", "");
  ScopedEnv bare("PATH", noOpener);
  std::vector<std::string> boxes;
  bool openDuringBox = false;
  HWND dialog = nullptr;
  platform_testing::SetMessageBoxHook([&](const std::string& caption, const std::string& text) {
    boxes.push_back(caption + ": " + text);
    openDuringBox = IsWindow(dialog) != FALSE;
    return IDOK;
  });
  ASSERT_TRUE(Run([&](const Dialog& d) {
    dialog = d.hwnd;
    d.Click(IDC_ABOUT_WEBSITE);
  }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Tindrell: There is no application associated with the given file name extension.");
  EXPECT_TRUE(openDuringBox);
  EXPECT_EQ(App.ModalBusy, 0);
  EXPECT_EQ(Opened(), "");
}

}  // namespace
