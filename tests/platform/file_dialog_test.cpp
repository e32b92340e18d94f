// GetOpenFileNameA: the request translated for the file dialog, the buffer and
// flag rules on the answer, and the real QFileDialog owned by a dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog_run.h"
#include "platform/scratch_dir.h"
#include "res/resource.h"
#include "support/case_name.h"

namespace {

using platform_tests::DialogRun;
using platform_tests::ScratchDir;
using platform_testing::FileDialogRequest;

// Each filter is a run of description and pattern pairs separated by NULs and closed by an empty
// string, so the length has to be found by walking the pairs, not with strlen, which stops after
// the first description.
const char kSoundFilter[] = "WAV Files\0*.wav\0\0";
const char kProgramFilter[] = "Executable Files\0*.exe;*.com;*.bat;*.cmd\0\0";
const char kTwoFilters[] = "WAV Files\0*.wav\0All Files\0*\0\0";

// Each test gets its own scratch folder holding one existing file, sounds/bell.wav. Tests either
// install a hook that answers in place of the file dialog or leave it unset and drive the real
// one.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override { sound_ = scratch_.Write("sounds/bell.wav", "RIFF"); }
  void TearDown() override {
    // The hooks capture locals of the test body by reference, so one left installed would outlive
    // them, and would also answer for later tests that need the real dialog.
    platform_testing::SetFileDialogHook(nullptr);
    platform_testing::ResetWindows();
  }

  // The record as the Settings dialog fills it, with file as the buffer.
  OPENFILENAMEA Record(char* file, DWORD capacity, const char* filter = kSoundFilter) {
    OPENFILENAMEA ofn;
    // Fields not set below stay null or 0: no owner, no initial folder, no title and filter index
    // 0, unless a test fills them in.
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = capacity;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return ofn;
  }

  ScratchDir scratch_;
  std::string sound_;
};

struct RequestCase {
  const char* name;
  const char* filter;
  DWORD filterIndex;
  bool fileWithFolder;  // lpstrFile names the sound with its folder, else just "bell.wav"
  std::vector<std::string> nameFilters;
  // Zero-based, whereas filterIndex counts from 1: index 2 gives 1, index 1 gives 0, and an index
  // left at 0 also selects the first filter.
  int selected;
};

class FileDialogRequests : public FileDialog, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(FileDialogRequests, AreTranslatedForQt) {
  const RequestCase& c = GetParam();
  FileDialogRequest seen;
  platform_testing::SetFileDialogHook([&](const FileDialogRequest& request, std::string*) {
    seen = request;
    // Answers as a cancelled dialog, which is why the call below is expected to return FALSE; only
    // the captured request matters here.
    return false;
  });
  char file[260];
  strcpy(file, c.fileWithFolder ? sound_.c_str() : "bell.wav");
  const std::string initialDir = scratch_.Path();
  DialogRun owner;
  // Runs inside the owner dialog's loop, so h is a live window. The owner checks belong here
  // because the window is gone once Run returns, while the other fields are plain values that can
  // be compared afterwards.
  owner.whileOpen = [&](HWND h) {
    OPENFILENAMEA ofn = Record(file, sizeof file, c.filter);
    ofn.hwndOwner = h;
    ofn.nFilterIndex = c.filterIndex;
    ofn.lpstrInitialDir = initialDir.c_str();
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(seen.owner, h);
    EXPECT_EQ(seen.ownerWidget, platform_testing::WidgetOf(h));
  };
  owner.Run(IDD_SETTINGS);
  EXPECT_EQ(seen.nameFilters, c.nameFilters);
  EXPECT_EQ(seen.selectedFilter, c.selected);
  // The folder lpstrFile names comes before lpstrInitialDir, as Win32 documents.
  EXPECT_EQ(seen.directory, c.fileWithFolder ? scratch_ / "sounds" : initialDir);
  // The same bare name is expected in both forms: a folder in lpstrFile is split off into the
  // directory.
  EXPECT_EQ(seen.fileName, "bell.wav");
  EXPECT_EQ(seen.capacity, sizeof file);
  EXPECT_EQ(seen.flags, (unsigned long)(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
  // The record leaves its title null, so this is the default one.
  EXPECT_EQ(seen.title, "Open");
}

// The patterns of one pair are separated by semicolons in the Win32 string and by spaces in the Qt
// filter, as the Program case shows.
INSTANTIATE_TEST_SUITE_P(
    Requests, FileDialogRequests,
    ::testing::Values(
        RequestCase{"Sound", kSoundFilter, 0, true, {"WAV Files (*.wav)"}, 0},
        RequestCase{"Program", kProgramFilter, 0, false, {"Executable Files (*.exe *.com *.bat *.cmd)"}, 0},
        RequestCase{"SecondPair", kTwoFilters, 2, true, {"WAV Files (*.wav)", "All Files (*)"}, 1},
        RequestCase{"IndexOneIsTheFirst", kTwoFilters, 1, false, {"WAV Files (*.wav)", "All Files (*)"}, 0}),
    test_support::CaseName());

struct AnswerCase {
  const char* name;
  bool accepted;
  const char* chosen;  // under the scratch folder
  DWORD flags;
  int spare;  // capacity beyond the chosen path and its terminator (negative: too small)
  BOOL result;
};

class FileDialogAnswers : public FileDialog, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FileDialogAnswers, LandInTheBufferOnlyWhenTheyFitAndMeetTheFlags) {
  const AnswerCase& c = GetParam();
  const std::string chosen = scratch_ / c.chosen;
  platform_testing::SetFileDialogHook([&](const FileDialogRequest&, std::string* path) {
    *path = chosen;
    // The path is filled in even when the answer is a refusal, so the Cancelled case shows that
    // the return value alone decides.
    return c.accepted;
  });
  char file[400];
  // A recognisable old value, so that a failed call can be seen to leave the buffer untouched.
  strcpy(file, "/old/choice.wav");
  // The 1 is for the terminator. With spare -1 the capacity equals the path's length, so the text
  // would fit but its terminator would not, and the call must fail.
  OPENFILENAMEA ofn = Record(file, static_cast<DWORD>(chosen.size() + 1 + c.spare));
  ofn.Flags = c.flags;
  EXPECT_EQ(GetOpenFileNameA(&ofn), c.result);
  EXPECT_STREQ(file, c.result ? chosen.c_str() : "/old/choice.wav");
}

constexpr DWORD kMustExist = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

// The last three cases separate the two flags: none.wav in an existing folder fails under
// kMustExist but passes with OFN_PATHMUSTEXIST alone, which still refuses a file in a folder that
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Answers, FileDialogAnswers,
    ::testing::Values(AnswerCase{"Chosen", true, "sounds/bell.wav", kMustExist, 100, TRUE},
                      AnswerCase{"ExactFit", true, "sounds/bell.wav", kMustExist, 0, TRUE},
                      AnswerCase{"OneByteShort", true, "sounds/bell.wav", kMustExist, -1, FALSE},
                      AnswerCase{"Cancelled", false, "sounds/bell.wav", kMustExist, 100, FALSE},
                      AnswerCase{"MissingFile", true, "sounds/none.wav", kMustExist, 100, FALSE},
                      AnswerCase{"MissingFileAllowed", true, "sounds/none.wav", OFN_PATHMUSTEXIST, 100, TRUE},
                      AnswerCase{"MissingFolder", true, "nowhere/new.wav", OFN_PATHMUSTEXIST, 100, FALSE}),
    test_support::CaseName());

// Acts on the real file dialog once it is open inside GetOpenFileNameA.
void OnFileDialog(const std::function<void(QFileDialog*)>& act) {
  // Must be called before GetOpenFileNameA, which blocks: the queued callback then fires in the
  // dialog's own event loop. act is copied because this function returns first, but whatever it
  // captures by reference must live until the call ends.
  QTimer::singleShot(0, [act] {
    QFileDialog* dialog = nullptr;
    platform_testing::PumpUntil(
        [&] {
          for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && (dialog = qobject_cast<QFileDialog*>(window))) return true;
          return false;
        },
        2000);
    ASSERT_NE(dialog, nullptr);
    act(dialog);
    // Closes a dialog that act left open, or whose act returned early on a failed assertion;
    // otherwise GetOpenFileNameA would never return.
    if (dialog->isVisible()) dialog->reject();
  });
}

TEST_F(FileDialog, TheRealDialogIsOwnedByTheDialogAndShowsTheRequest) {
  const std::string program = scratch_.Write("bin/reader.exe", "", 0755);
  char file[260];
  strcpy(file, program.c_str());
  DialogRun owner;
  owner.whileOpen = [&](HWND h) {
    OPENFILENAMEA ofn = Record(file, sizeof file, kProgramFilter);
    ofn.hwndOwner = h;
    OnFileDialog([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->parentWidget(), platform_testing::WidgetOf(h));
      // The real dialog shows a plain * here instead of the extensions, since files without a
      // program extension can be listed too.
      EXPECT_EQ(dialog->nameFilters(), QStringList{"Executable Files (*)"});
      EXPECT_EQ(dialog->selectedNameFilter(), "Executable Files (*)");
      EXPECT_EQ(dialog->directory().absolutePath(), QDir(QString::fromStdString(scratch_ / "bin")).absolutePath());
      EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
      dialog->selectFile(QString::fromStdString(sound_));
      // QFileDialog makes accept protected, so the call goes through the base class; it is virtual
      // and still runs the file dialog's own checks.
      static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    EXPECT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, sound_.c_str());
    // The index went in as 0 and comes back as the one-based number of the filter in use.
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    // A second run on the same record, now cancelled, must keep the path chosen by the first.
    OnFileDialog([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, sound_.c_str());
  };
  owner.Run(IDD_SETTINGS);
}

// The names the dialog's list shows, sorted, once they are the expected ones (or after 2 s).
QStringList Listed(QFileDialog* dialog, const QStringList& expected) {
  auto* view = dialog->findChild<QListView*>("listView");
  QStringList names;
  platform_testing::PumpUntil(
      [&] {
        // Rebuilt on every poll, because the file model fills in the background and the rows
        // change between passes.
        names.clear();
        for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
          names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        // QString order is by character code, so capitals come first: expected must list READ.BAT
        // before mail-reader.
        names.sort();
        return names == expected;
      },
      2000);
  // After a timeout this is the last list seen, so the caller's comparison shows what differed.
  return names;
}

// Windows program extensions mean executable files here: any file with an execute bit too. A
// pattern typed into the name field and confirmed with Enter shows what it matches.
TEST_F(FileDialog, TheProgramFilterListsExecutableFilesAndATypedPatternShowsItsMatches) {
  // One file for each rule: mail-reader qualifies by its execute bit alone, READ.BAT by extension
  // whatever its case, setup.exe by extension without the bit, and notes.txt by neither.
  scratch_.Write("bin/mail-reader", "", 0755);
  scratch_.Write("bin/READ.BAT", "", 0644);
  scratch_.Write("bin/notes.txt", "", 0644);
  scratch_.Write("bin/setup.exe", "", 0644);
  char file[260];
  // The trailing slash makes this a folder with no file name, so the dialog opens in bin.
  snprintf(file, sizeof file, "%s", (scratch_ / "bin/").c_str());
  OPENFILENAMEA ofn = Record(file, sizeof file, kProgramFilter);
  QStringList programs, typed;
  OnFileDialog([&](QFileDialog* dialog) {
    programs = Listed(dialog, {"READ.BAT", "mail-reader", "setup.exe"});
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, "*.txt");
    QTest::keyClick(name, Qt::Key_Return);
    typed = Listed(dialog, {"notes.txt"});
    // Enter on a pattern must filter the list, not accept the dialog. It is therefore still open
    // when this callback ends, and OnFileDialog rejects it, which gives the FALSE below.
    EXPECT_TRUE(dialog->isVisible());
  });
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(programs, (QStringList{"READ.BAT", "mail-reader", "setup.exe"}));
  EXPECT_EQ(typed, QStringList{"notes.txt"});
}

}  // namespace
