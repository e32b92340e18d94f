// The Program Options dialog driven through its real widgets: what it shows, what OK, Cancel and
// Escape leave in Settings, and the program path it shows but does not let change.
#include "ui/program_options_dialog.h"

#include <cstring>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "ui/dialog_driver.h"

namespace {

using ui_tests::Dialog;
using ui_tests::WhenDialogOpens;

// Puts a different value in each of the four program settings, so a control filled from the wrong
// one shows up. ProgramOptionsEnd inherits this set-up and Run.
class ProgramOptionsDialog : public AppTest {
 protected:
  void SetUp() override {
    store.Put("ProgramFile", "/usr/bin/mail-reader");
    store.Put("ProgramCmdLine", "--inbox \"My Mail\"");
    store.Put("ProgramDir", "/home/someone/mail");
    store.Put("ProgramOptions", "2");
    StartProgram();
  }
  // Runs the dialog as the Settings dialog's "*" does, with steps from inside it.
  bool Run(std::function<void(const Dialog&)> steps) {
    // The wait is armed first because RunProgramOptionsDialog does not return until the dialog has
    // closed; the steps run from a timer inside its nested loop.
    auto ran = WhenDialogOpens(std::move(steps));
    RunProgramOptionsDialog(App.MainWindow);
    return *ran;
  }
  // Gives the checked states in the order normal, minimized, maximized; a stored "2" reads as
  // {false, true, false}.
  static std::vector<bool> Radios(const Dialog& d) {
    std::vector<bool> checked;
    for (int id : {IDC_PO_NORMAL, IDC_PO_MINIMIZED, IDC_PO_MAXIMIZED})
      checked.push_back(IsDlgButtonChecked(d.hwnd, id) == BST_CHECKED);
    return checked;
  }
};

TEST_F(ProgramOptionsDialog, ShowsTheSettingsAndFocusesTheParameters) {
  ASSERT_TRUE(Run([](const Dialog& d) {
    EXPECT_EQ(d.Caption(), "Program Options");
    EXPECT_EQ(d.Text(IDC_PO_PROGRAM), "/usr/bin/mail-reader");
    EXPECT_EQ(d.Text(IDC_PO_CMDLINE), "--inbox \"My Mail\"");
    EXPECT_EQ(d.Text(IDC_PO_DIRECTORY), "/home/someone/mail");
    EXPECT_EQ(Radios(d), (std::vector<bool>{false, true, false}));
    // A failed ASSERT here leaves only the lambda, so the dialog stays open until the grace timer
    // in WhenDialogOpens closes it.
    ASSERT_NE(d.Edit(IDC_PO_CMDLINE), nullptr);
    // Checked before any typing, because Type moves the focus to the field it fills.
    EXPECT_EQ(d.Edit(IDC_PO_CMDLINE)->window()->focusWidget(), d.Edit(IDC_PO_CMDLINE));
    // Of 1030 typed characters the edit keeps 1024, and of 266 in the directory below it keeps
    // 260.
    EXPECT_EQ(d.TypedLength(IDC_PO_CMDLINE, 1030), 1024u);
    EXPECT_EQ(d.TypedLength(IDC_PO_DIRECTORY, 266), 260u);
    d.Click(IDCANCEL);
  }));
}

// Exactly one radio button is checked, whichever the setting and whichever the user clicks.
struct RadioCase {
  const char* name;
  int stored;
  std::vector<bool> shown;
};
void PrintTo(const RadioCase& c, std::ostream* os) { *os << c.name; }
class ProgramOptionsRadios : public AppTestWithParam<RadioCase> {};

TEST_P(ProgramOptionsRadios, ExactlyOneIsChecked) {
  const RadioCase& c = GetParam();
  StartProgram();
  // Set in memory after the start, not through the store, so the dialog must take its choice from
  // App.settings.
  App.settings.ProgramOptions = c.stored;
  auto ran = WhenDialogOpens([&](const Dialog& d) {
    std::vector<bool> shown;
    for (int id : {IDC_PO_NORMAL, IDC_PO_MINIMIZED, IDC_PO_MAXIMIZED})
      shown.push_back(IsDlgButtonChecked(d.hwnd, id) == BST_CHECKED);
    EXPECT_EQ(shown, c.shown);
    // The last button is clicked twice: clicking a checked radio button must leave it checked.
    for (int clicked : {IDC_PO_MAXIMIZED, IDC_PO_NORMAL, IDC_PO_MINIMIZED, IDC_PO_MINIMIZED}) {
      d.Click(clicked);
      for (int id : {IDC_PO_NORMAL, IDC_PO_MINIMIZED, IDC_PO_MAXIMIZED})
        EXPECT_EQ(IsDlgButtonChecked(d.hwnd, id) == BST_CHECKED, id == clicked) << "after clicking " << clicked;
    }
    d.Click(IDCANCEL);
  });
  RunProgramOptionsDialog(App.MainWindow);
  EXPECT_TRUE(*ran);
  // The last click chose Minimized (2), so with 1 stored a Cancel that kept the choice would leave
  // 2 here.
  EXPECT_EQ(App.settings.ProgramOptions, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramOptionsRadios,
                         ::testing::Values(RadioCase{"Normal", 1, {true, false, false}},
                                           RadioCase{"Minimized", 2, {false, true, false}},
                                           RadioCase{"Maximized", 3, {false, false, true}}),
                         test_support::CaseName());

// How the dialog ends and what it leaves in Settings; the store is never touched here.
struct EndCase {
  const char* name;
  // Must close the dialog, since nothing after it in the steps does.
  std::function<void(const Dialog&)> close;
  bool kept;  // the typed parameters, directory and "Maximized" reach Settings
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes from WithParamInterface because ProgramOptionsDialog already supplies the
// test base; a second fixture base would clash with it.
class ProgramOptionsEnd : public ProgramOptionsDialog, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramOptionsEnd, OkKeepsTheEditsInMemoryCancelAndEscapeChangeNothing) {
  const EndCase& c = GetParam();
  // A whole copy, so that after Cancel a change to a field the test never typed in is caught too.
  Settings before = App.settings;
  ASSERT_TRUE(Run([&](const Dialog& d) {
    d.Type(IDC_PO_CMDLINE, "-n 3");
    d.Type(IDC_PO_DIRECTORY, "/tmp");
    // Maximized is 3 while the stored choice is 2, so keeping and dropping the choice give
    // different results.
    d.Click(IDC_PO_MAXIMIZED);
    c.close(d);
  }));
  if (c.kept) {
    EXPECT_STREQ(App.settings.ProgramCmdLine, "-n 3");
    EXPECT_STREQ(App.settings.ProgramDir, "/tmp");
    EXPECT_EQ(App.settings.ProgramOptions, 3);
  } else {
    EXPECT_EQ(memcmp(&before, &App.settings, sizeof before), 0);
  }
  EXPECT_STREQ(App.settings.ProgramFile, "/usr/bin/mail-reader");
  // Checked for both outcomes: even OK reaches only App.settings, and the store keeps what SetUp
  // put there.
  EXPECT_EQ(store.Get("ProgramOptions"), "2");
  EXPECT_EQ(store.Get("ProgramCmdLine"), "--inbox \"My Mail\"");
  EXPECT_EQ(store.Get("ProgramDir"), "/home/someone/mail");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramOptionsEnd,
    ::testing::Values(EndCase{"OkButton", [](const Dialog& d) { d.Click(IDOK); }, true},
                      EndCase{"EnterInAnEdit",
                              [](const Dialog& d) {
                                d.Edit(IDC_PO_CMDLINE)->setFocus();
                                // Return pressed inside an edit must end the dialog just as the OK
                                // button does.
                                QTest::keyClick(d.Edit(IDC_PO_CMDLINE), Qt::Key_Return);
                              },
                              true},
                      EndCase{"CancelButton", [](const Dialog& d) { d.Click(IDCANCEL); }, false},
                      EndCase{"Escape", [](const Dialog& d) { QTest::keyClick(d.widget, Qt::Key_Escape); }, false},
                      EndCase{"CloseBox", [](const Dialog& d) { d.widget->close(); }, false}),
    test_support::CaseName());

TEST_F(ProgramOptionsDialog, TheProgramPathIsShownReadOnly) {
  ASSERT_TRUE(Run([](const Dialog& d) {
    QLineEdit* program = d.Edit(IDC_PO_PROGRAM);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isReadOnly());
    program->setFocus();
    // With the cursor at the end, an editable field would gain "xyz" and then lose its last letter
    // to Backspace.
    program->end(false);
    QTest::keyClicks(program, "xyz");
    QTest::keyClick(program, Qt::Key_Backspace);
    EXPECT_EQ(d.Text(IDC_PO_PROGRAM), "/usr/bin/mail-reader");
    // Ends with OK, not Cancel, so that an altered path would have its chance to reach Settings.
    d.Click(IDOK);
  }));
  EXPECT_STREQ(App.settings.ProgramFile, "/usr/bin/mail-reader");
}

}  // namespace
