// The Settings dialog driven through its real widgets, as a table of cases: what it shows, what
// its buttons do at once, and what OK stores (in its order) and Cancel leaves.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/pulse_server.h"
#include "platform/scratch_dir.h"
#include "platform/wav_builder.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "ui/dialog_driver.h"

namespace {

using ui_tests::Command;
using ui_tests::Dialog;
using ui_tests::WhenDialogOpens;

// The controls that the cases expect to be enabled while Play sound is checked and greyed while it
// is not. The checkbox itself is left out, since it has to stay usable to turn the group back on.
const int kSoundControls[] = {IDC_SOUNDFILE, IDC_BROWSESOUND, IDC_TESTSOUND, IDC_WHENTOPLAYSOUND};
// The same for Run program. The two groups are checked separately, so that a change to one
// checkbox that also touches the other group is noticed.
const int kProgramControls[] = {IDC_PROGRAMFILE, IDC_BROWSEPROGRAM, IDC_PROGRAMOPTIONS, IDC_TESTPROGRAM,
                                IDC_WHENTORUNPROGRAM};

// Declared ahead because the two types need each other: SettingsCase takes the fixture by
// reference in its functions, and the fixture is parameterised with SettingsCase. A reference to
// an incomplete type is enough there.
class SettingsDialogTest;

// One row of the table. The test writes stored before the program starts, runs steps while the
// dialog is open, and runs expect after it has closed, so each part sees a different moment of the
// same run.
struct SettingsCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> stored;  // "@" in a value: the scratch folder
  // Has to finish with a click that closes the dialog, IDOK or IDCANCEL: the test reads its
  // results once the command that opened the dialog has returned.
  std::function<void(const Dialog&, SettingsDialogTest&)> steps;  // ends the dialog
  // Judges what remains afterwards, in memory (App) and in the store. Registry writes are no
  // longer recorded by then.
  std::function<void(SettingsDialogTest&)> expect;
};
// GoogleTest finds this overload by argument lookup and uses it to print a parameter; without it a
// failing case would be described by the raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsDialogTest : public AppTestWithParam<SettingsCase> {
 public:
  // Replaces the first "@" only and returns a value without one unchanged. "@/sounds/ding.wav"
  // becomes the scratch folder's path followed by "/sounds/ding.wav".
  std::string Scratch(const std::string& value) const {
    std::string out = value;
    size_t at = out.find('@');
    if (at != std::string::npos) out.replace(at, 1, scratch.Path());
    return out;
  }
  // Opens the dialog through its command and runs steps inside it.
  void Run(std::function<void(const Dialog&)> steps) {
    // The steps must be registered before the command is sent, because the command does not return
    // until the dialog has closed. The returned flag is read afterwards, to tell a dialog that
    // never opened from one whose steps passed.
    auto ran = WhenDialogOpens(std::move(steps));
    Command(IDM_SETTINGS);
    // A fatal assertion leaves only this function, so the calling test still goes on to remove its
    // hook and run expect.
    ASSERT_TRUE(*ran) << "the Settings dialog did not open";
  }
  // Asks the Win32 side for the state. Some cases also ask the Qt widget with isEnabled(), so that
  // the two views of one control cannot drift apart.
  static bool Enabled(const Dialog& d, int id) { return IsWindowEnabled(GetDlgItem(d.hwnd, id)) != FALSE; }

  // Filled by the registry hook between the end of start-up and the closing of the dialog; an
  // empty list therefore means that the dialog itself wrote nothing.
  std::vector<std::string> writes;  // settings written, in order
  // Each message box as "caption: text", in the order shown.
  std::vector<std::string> boxes;
  // The check timer as start-up left it. After Cancel the same value must still be there, which
  // shows that the timer was not restarted.
  UINT_PTR timerBefore = 0;
};

// The user's autostart entry of the program.
std::string AutostartEntry(const SettingsDialogTest& t);

// The directory of the value file being written: the registry writes through a temporary file
// in the key's own folder, and the hook runs while that file exists.
std::string KeyBeingWritten(const std::string& keysFolder) {
  for (const auto& key : std::filesystem::directory_iterator(keysFolder))
    for (const auto& file : std::filesystem::directory_iterator(key.path()))
      if (file.path().filename().string().rfind("@.tmp", 0) == 0) return key.path().filename().string();
  // A write that cannot be matched to a folder still adds an entry, so it shows up as a mismatch
  // in the list and is not lost.
  return "?";
}

std::string AutostartEntry(const SettingsDialogTest& t) { return t.store.ConfigHome() + "/autostart/tindrell.desktop"; }

// The order matters: the store is filled before the program starts, so that it loads those values,
// and the hooks are set after, so that writes and boxes from start-up are not counted as the
// dialog's.
TEST_P(SettingsDialogTest, Case) {
  const SettingsCase& c = GetParam();
  for (const auto& [name, value] : c.stored) store.Put(name, Scratch(value));
  StartProgram();
  timerBefore = App.CheckTimer;
  std::string keys = store.ConfigHome() + "/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell";
  // The folder path is captured by value, the fixture by pointer. The hook is taken away again as
  // soon as the dialog has closed, before expect runs.
  platform_testing::SetRegistryWriteHook([this, keys] { writes.push_back(KeyBeingWritten(keys)); });
  // Answers every box with OK at once; no real box opens that would hold up the steps.
  platform_testing::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
    boxes.push_back(caption + ": " + text);
    return IDOK;
  });
  // Capturing the case by reference is fine here, since GoogleTest keeps the parameter alive for
  // the whole test.
  Run([this, &c](const Dialog& d) {
    EXPECT_EQ(d.Caption(), "Tindrell Settings");
    // ModalBusy is 1 while the dialog is open and must be back at 0 after it, whichever button
    // closed it. Both ends are checked for every row.
    EXPECT_EQ(App.ModalBusy, 1);
    c.steps(d, *this);
  });
  platform_testing::SetRegistryWriteHook(nullptr);
  EXPECT_EQ(App.ModalBusy, 0);
  c.expect(*this);
}

// The full sequence of writes that one OK makes, compared as a whole: a setting that is missing,
// added, written twice or moved fails the case. A new setting has to be entered here at the
// position where it is saved.
const std::vector<std::string> kSaveOrder = {
    "POPAddress",    "User",           "Password",        "SoundFile",        "ProgramFile", "Port",
    "Interval",      "ErrorMessages",  "Logging",         "Sound",            "RunProgram",  "ProgramCmdLine",
    "ProgramDir",    "WhenToPlaySound", "WhenToRunProgram", "ProgramOptions", "Security",   "CertificatePin",
    "Notify",        "WhenToNotify",   "Name",            "StartWithSystem", "Protocol",    "Auth",
    "OAuthProvider", "OAuthClientId",  "OAuthClientSecret", "OAuthAuthorizeUrl", "OAuthTokenUrl", "OAuthDeviceUrl",
    "OAuthScope",    "OAuthRefreshToken"};

// Shared by the two pin cases. The label shows only its beginning, while the store and memory are
// compared with the whole string; changing it means changing the label text expected in the first
// of them too.
const char kPin[] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

// Each row becomes a test of its own with a fresh fixture, so rows share no state and their order
// does not matter. Settings that a row does not store keep the program's defaults, and several
// rows rely on those.
const SettingsCase kCases[] = {
    {"ShowsTheStoredSettingsAndCancelStoresNothing",
     {{"POPAddress", "pop.example.net"}, {"Port", "995"}, {"User", "someone"}, {"Password", "plain-old"},
      {"Interval", "12"}, {"SoundFile", "/sounds/ding.wav"}, {"ProgramFile", "/usr/bin/reader"},
      {"ErrorMessages", "on"}, {"Sound", "on"}, {"WhenToPlaySound", "1"}, {"WhenToRunProgram", "0"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       EXPECT_EQ(d.Text(IDC_POPADDRESS), "pop.example.net");
       EXPECT_EQ(d.Text(IDC_PORT), "995");
       EXPECT_EQ(d.Text(IDC_USER), "someone");
       EXPECT_EQ(d.Text(IDC_PASSWORD), "plain-old");
       // The widget masks the characters on screen, but its text is still the real password, which
       // is why the line before can compare it.
       EXPECT_EQ(d.Edit(IDC_PASSWORD)->echoMode(), QLineEdit::Password);
       EXPECT_EQ(d.Text(IDC_INTERVAL), "12");
       EXPECT_EQ(d.Text(IDC_SOUNDFILE), "/sounds/ding.wav");
       EXPECT_EQ(d.Text(IDC_PROGRAMFILE), "/usr/bin/reader");
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_ERRORMESSAGES), (UINT)BST_CHECKED);
       // Logging and RunProgram are not in this row's store, so these two checks also fix the
       // default: unchecked.
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_LOGGING), (UINT)BST_UNCHECKED);
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_PLAYSOUND), (UINT)BST_CHECKED);
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_RUNPROGRAM), (UINT)BST_UNCHECKED);
       // Both lists must be filled, even the one for the program, whose group is greyed because
       // RunProgram is off.
       for (int id : {IDC_WHENTOPLAYSOUND, IDC_WHENTORUNPROGRAM}) {
         QComboBox* list = d.List(id);
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(list->count(), 2);
         // The order of the entries is part of the stored format: the setting holds the index, so
         // 0 means mail and 1 means new mail.
         EXPECT_EQ(list->itemText(0).toStdString(), "when there is mail");
         EXPECT_EQ(list->itemText(1).toStdString(), "when there is new mail");
       }
       EXPECT_EQ(SendDlgItemMessageA(d.hwnd, IDC_WHENTOPLAYSOUND, CB_GETCURSEL, 0, 0), 1);
       EXPECT_EQ(SendDlgItemMessageA(d.hwnd, IDC_WHENTORUNPROGRAM, CB_GETCURSEL, 0, 0), 0);
       for (int id : kSoundControls) EXPECT_TRUE(t.Enabled(d, id)) << id;
       for (int id : kProgramControls) EXPECT_FALSE(t.Enabled(d, id)) << id;
       // The most characters each field accepts. The password has the same limit as the address
       // and user, while the two numbers stop at nine digits, which still fit a 32-bit int.
       const std::pair<int, int> limits[] = {{IDC_POPADDRESS, 256}, {IDC_PORT, 9},        {IDC_USER, 256},
                                             {IDC_PASSWORD, 256},   {IDC_INTERVAL, 9},    {IDC_SOUNDFILE, 260}};
       // Checked before anything is typed, because it is about where the focus is when the dialog
       // opens.
       EXPECT_EQ(d.Edit(IDC_POPADDRESS)->window()->focusWidget(), d.Edit(IDC_POPADDRESS));
       // Types four characters more than allowed and expects the excess to be dropped: 13 sevens
       // typed for the port leave 9. A digit is used so that the number fields accept it as well.
       for (auto [id, limit] : limits) EXPECT_EQ(d.TypedLength(id, limit + 4, '7'), (size_t)limit) << id;
       // Gives Cancel an edit to throw away; without it the checks after closing would hold
       // trivially.
       d.Type(IDC_POPADDRESS, "changed.example.net");
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       EXPECT_TRUE(t.writes.empty());
       EXPECT_STREQ(App.Accounts[0].POPAddress, "pop.example.net");
       EXPECT_EQ(t.store.Get("POPAddress"), "pop.example.net");
       // The timer must be the very one from before the dialog: a cancelled dialog must not put
       // off the next check.
       EXPECT_EQ(App.CheckTimer, t.timerBefore);
     }},

    {"IntervalTypedAsOneIsStoredAsThreeAndTheTimerRestartsWith180000Ms",
     {{"Interval", "7"}},
     [](const Dialog& d, SettingsDialogTest&) {
       // One minute is below the shortest period of three. OK raises it, and the raised value is
       // what reaches the store, memory and the timer: 3 * 60 * 1000 = 180000.
       d.Type(IDC_INTERVAL, "1");
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("Interval"), "3");
       EXPECT_EQ(App.settings.Interval, 3);
       EXPECT_EQ(App.CheckPeriodMs, 180000);
       EXPECT_NE(App.CheckTimer, 0u);
     }},

    // OK that changes the server's settings tries them at once; the timer runs from that moment.
    {"OkAfterANewAddressChecksAtOnce",
     {},
     [](const Dialog& d, SettingsDialogTest&) {
       // The local host, port 1, keeps the attempt on this machine. The case needs only that a
       // check takes place, not that it succeeds.
       d.Type(IDC_POPADDRESS, "127.0.0.1");
       d.Type(IDC_PORT, "1");
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       // The check follows OK asynchronously, so the test has to keep waiting for the counter;
       // reading it once here could come too early.
       EXPECT_TRUE(WaitFor([] { return App.CheckSerial == 1; }));
       EXPECT_NE(App.CheckTimer, 0u);
       EXPECT_EQ(t.store.Get("POPAddress"), "127.0.0.1");
     }},
    {"OkAfterANewPasswordChecksAtOnce",
     {{"POPAddress", "127.0.0.1"}, {"Port", "1"}, {"Password", "old"}},
     [](const Dialog& d, SettingsDialogTest&) {
       // Address and port stay as stored, so the new password alone must be enough to count as a
       // change of server settings.
       d.Type(IDC_PASSWORD, "new");
       d.Click(IDOK);
     },
     [](SettingsDialogTest&) { EXPECT_TRUE(WaitFor([] { return App.CheckSerial == 1; })); }},
    {"OkWithTheSameServerChecksOnlyOnTheTimer",
     {{"POPAddress", "127.0.0.1"}, {"Port", "1"}},
     [](const Dialog& d, SettingsDialogTest&) {
       // Changes a setting that has nothing to do with the server, so that OK has something to
       // save but no reason to check.
       d.Type(IDC_INTERVAL, "9");
       d.Click(IDOK);
     },
     [](SettingsDialogTest&) {
       // That something does not happen can only be shown by giving it time. 300 ms is enough for
       // an immediate check to show itself and far too short for the nine-minute timer to fire.
       platform_testing::Pump(300);
       EXPECT_EQ(App.CheckSerial, 0);
       EXPECT_EQ(App.CheckPeriodMs, 9 * 60 * 1000);
     }},

    // The shown account's pin, its first 16 digits in fours; Forget clears it in the dialog, OK stores that
    // and tries the server at once, so that the question about its certificate comes now.
    {"ForgetShowsThePinClearedAndOkStoresItAndChecksAtOnce",
     {{"POPAddress", "127.0.0.1"}, {"Port", "1"}, {"CertificatePin", kPin}},
     [](const Dialog& d, SettingsDialogTest& t) {
       EXPECT_EQ(d.Label(IDC_PINNED)->text().toStdString(), "9F86 D081 884C 7D65");
       EXPECT_TRUE(t.Enabled(d, IDC_FORGETPIN));
       // Forget must act on the dialog alone. The lines that follow look at the label and button,
       // which change at once, and at memory and the write list, which must not change before OK.
       d.Click(IDC_FORGETPIN);
       EXPECT_EQ(d.Label(IDC_PINNED)->text().toStdString(), "");
       EXPECT_FALSE(t.Enabled(d, IDC_FORGETPIN));
       EXPECT_STREQ(App.Accounts[0].CertificatePin, kPin);
       EXPECT_TRUE(t.writes.empty());
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       // The pin is stored as an empty value and cleared in memory as well; otherwise the check
       // that starts now would still use the old one.
       EXPECT_EQ(t.store.Get("CertificatePin"), "");
       EXPECT_STREQ(App.Accounts[0].CertificatePin, "");
       EXPECT_TRUE(WaitFor([] { return App.CheckSerial == 1; }));
     }},
    // An added account has no pin: Forget greyed. Cancel after Forget keeps the pin in force and stored.
    {"AnAddedAccountShowsNoPinAndCancelAfterForgetKeepsIt",
     {{"POPAddress", "127.0.0.1"}, {"Port", "1"}, {"CertificatePin", kPin}},
     [](const Dialog& d, SettingsDialogTest& t) {
       // Forget comes first and the new account second, so that the dialog holds two unsaved
       // changes, one of them to an account no longer shown. Cancel has to drop both.
       d.Click(IDC_FORGETPIN);
       d.Click(IDC_ADDACCOUNT);
       EXPECT_EQ(d.Label(IDC_PINNED)->text().toStdString(), "");
       EXPECT_FALSE(t.Enabled(d, IDC_FORGETPIN));
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("CertificatePin"), kPin);
       EXPECT_STREQ(App.Accounts[0].CertificatePin, kPin);
       // The added account existed only in the dialog.
       EXPECT_EQ(App.AccountCount, 1);
     }},

    // Beyond the longest period that fits 32 bits of milliseconds: the value in force is stored.
    {"AnIntervalTooLongForTheTimerIsStoredAsLimited",
     {},
     [](const Dialog& d, SettingsDialogTest&) {
       // Nine digits is the most the field takes, so this is the largest interval a user can
       // enter.
       d.Type(IDC_INTERVAL, "999999999");
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       // A signed 32-bit int holds up to 2147483647 ms, which is 35791.39 minutes. 35791 minutes
       // make 2147460000 ms and fit; 35792 would make 2147520000 and overflow. The same bound
       // keeps the int multiplication below in range.
       EXPECT_EQ(t.store.Get("Interval"), "35791");
       EXPECT_EQ(App.CheckPeriodMs, 35791 * 60 * 1000);
     }},

    // A port outside 1 to 65535 (none at all, or one whose low bits would name another) is refused with a box.
    {"APortOutsideItsRangeIsRefusedAndTheDialogStaysOpen",
     {{"Port", "110"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       // An empty field, a number far too big and the first one past the end. Cut to 16 bits,
       // 111111110 would turn into port 27590 and 65536 into 0, so the range has to be tested
       // before the value is narrowed.
       for (const char* port : {"", "111111110", "65536"}) {
         d.Type(IDC_PORT, port);
         d.Click(IDOK);
         EXPECT_TRUE(d.Open()) << port;
       }
       // Exactly one box for each refused value. The hook has answered them, so the same dialog
       // can go on to the highest valid port, which must be accepted.
       EXPECT_EQ(t.boxes, std::vector<std::string>(3, "Tindrell Settings: The port must be a number from 1 to 65535."));
       d.Type(IDC_PORT, "65535");
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("Port"), "65535");
       EXPECT_EQ(App.Accounts[0].Port, 65535);
     }},

    {"AStoredWhenToPlaySoundOfTwoShowsNothingAndOkStoresMinusOne",
     {{"WhenToPlaySound", "2"}, {"Sound", "on"}},
     [](const Dialog& d, SettingsDialogTest&) {
       // The list has entries 0 and 1 only, so selecting 2 leaves nothing selected. CB_ERR is -1,
       // and OK stores that number as it is.
       EXPECT_EQ(SendDlgItemMessageA(d.hwnd, IDC_WHENTOPLAYSOUND, CB_GETCURSEL, 0, 0), CB_ERR);
       EXPECT_EQ(d.List(IDC_WHENTOPLAYSOUND)->currentIndex(), -1);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("WhenToPlaySound"), "-1");
       // The list that was not stored opens at its first entry, so a bad value in one list does
       // not affect the other.
       EXPECT_EQ(t.store.Get("WhenToRunProgram"), "0");
     }},

    {"UncheckingPlaySoundGreysItsGroupAtOnceAndStoresNothingUntilOk",
     {{"Sound", "on"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       for (int id : kSoundControls) EXPECT_TRUE(t.Enabled(d, id)) << id;
       d.Click(IDC_PLAYSOUND);
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_PLAYSOUND), (UINT)BST_UNCHECKED);
       for (int id : kSoundControls) {
         EXPECT_FALSE(t.Enabled(d, id)) << id;
         // The same check on the Qt widget: greying the Win32 window must also grey what the user
         // sees.
         EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
       }
       for (int id : kProgramControls) EXPECT_FALSE(t.Enabled(d, id)) << id;
       // The click changes only what the dialog shows. Memory holds 1 and 0 for such a setting,
       // the store "on" and "off", and both keep the old state until OK.
       EXPECT_EQ(App.settings.Sound, 1);
       EXPECT_EQ(t.store.Get("Sound"), "on");
       EXPECT_TRUE(t.writes.empty());
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(App.settings.Sound, 0);
       EXPECT_EQ(t.store.Get("Sound"), "off");
     }},

    {"CheckingRunProgramEnablesItsGroupAtOnce",
     {},
     [](const Dialog& d, SettingsDialogTest& t) {
       for (int id : kProgramControls) EXPECT_FALSE(t.Enabled(d, id)) << id;
       d.Click(IDC_RUNPROGRAM);
       for (int id : kProgramControls) EXPECT_TRUE(t.Enabled(d, id)) << id;
       for (int id : kSoundControls) EXPECT_FALSE(t.Enabled(d, id)) << id;
       // Has to come after the click above, because a greyed field takes no typing. Of 270
       // characters, 260 remain.
       EXPECT_EQ(d.TypedLength(IDC_PROGRAMFILE, 270), 260u);  // the sound field's limit
       EXPECT_EQ(App.settings.RunProgram, 0);
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(App.settings.RunProgram, 0);
       // The click was followed by Cancel, so it leaves no trace in memory or in the store.
       EXPECT_TRUE(t.writes.empty());
     }},

    {"CheckingShowNotificationEnablesItsListAndOkStoresBoth",
     {{"WhenToNotify", "1"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_NOTIFY), (UINT)BST_UNCHECKED);
       // The list is greyed but already shows the stored choice, so checking the box brings that
       // choice back and does not reset it.
       EXPECT_FALSE(t.Enabled(d, IDC_WHENTONOTIFY));
       EXPECT_EQ(d.List(IDC_WHENTONOTIFY)->count(), 2);
       EXPECT_EQ(d.List(IDC_WHENTONOTIFY)->itemText(0), "when there is mail");
       EXPECT_EQ(d.List(IDC_WHENTONOTIFY)->itemText(1), "when there is new mail");
       EXPECT_EQ(d.List(IDC_WHENTONOTIFY)->currentIndex(), 1);
       d.Click(IDC_NOTIFY);
       EXPECT_TRUE(t.Enabled(d, IDC_WHENTONOTIFY));
       EXPECT_TRUE(d.Control(IDC_WHENTONOTIFY)->isEnabled());
       // Moves the choice away from the stored 1, so that the 0 expected after OK must come from
       // the list.
       d.List(IDC_WHENTONOTIFY)->setCurrentIndex(0);
       EXPECT_EQ(App.settings.Notify, 0);
       EXPECT_TRUE(t.writes.empty());
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(App.settings.Notify, 1);
       EXPECT_EQ(App.settings.WhenToNotify, 0);
       EXPECT_EQ(t.store.Get("Notify"), "on");
       EXPECT_EQ(t.store.Get("WhenToNotify"), "0");
     }},

    {"UncheckingShowNotificationGreysItsListAtOnce",
     {{"Notify", "on"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       EXPECT_TRUE(t.Enabled(d, IDC_WHENTONOTIFY));
       d.Click(IDC_NOTIFY);
       EXPECT_FALSE(t.Enabled(d, IDC_WHENTONOTIFY));
       EXPECT_FALSE(d.Control(IDC_WHENTONOTIFY)->isEnabled());
       // Sound is off by default here; toggling the notification must not wake its group.
       for (int id : kSoundControls) EXPECT_FALSE(t.Enabled(d, id)) << id;
       EXPECT_EQ(App.settings.Notify, 1);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(App.settings.Notify, 0);
       EXPECT_EQ(t.store.Get("Notify"), "off");
     }},

    {"ATypedSoundPathPlaysBeforeOkAndCancelTakesItBack",
     {{"Sound", "on"}, {"SoundFile", "/old/ding.wav"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       std::string typed = t.scratch.Path() + "/new.wav";
       d.Type(IDC_SOUNDFILE, typed);
       // EXPECT_EQ with a std::string on one side compares the text; with two plain char pointers
       // it would compare addresses, which is why the other checks use EXPECT_STREQ.
       EXPECT_EQ(App.settings.SoundFile, typed);  // copied as it is typed
       // Empties the record first, so that the list below holds just what the test button played.
       platform_testing::ClearPlayedSounds();
       d.Click(IDC_TESTSOUND);
       // The file is never created, so the record shows which path was asked for. It must be the
       // typed one, although nothing has been saved yet.
       EXPECT_EQ(platform_testing::PlayedSounds(), std::vector<std::string>{typed});
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       // Typing had already changed the value in memory, so Cancel must put the old one back
       // there; leaving the store alone would not be enough.
       EXPECT_STREQ(App.settings.SoundFile, "/old/ding.wav");
       EXPECT_EQ(t.store.Get("SoundFile"), "/old/ding.wav");
     }},

    // The test button always reports in a box, even with ErrorMessages off.
    {"TheProgramTestButtonReportsAFailedLaunchInABox",
     {{"RunProgram", "on"}, {"ProgramFile", "@/no-such-program"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       // The path lies in this test's scratch folder, where nothing of that name was put, so the
       // launch fails on any machine.
       d.Click(IDC_TESTPROGRAM);
       EXPECT_EQ(t.boxes, std::vector<std::string>{"Tindrell: The specified file was not found."});
       EXPECT_TRUE(d.Open());
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) { EXPECT_EQ(t.boxes.size(), 1u); }},

    // Program Options from "*": shows the path typed here at once; its OK writes memory only,
    // and the Settings dialog's OK then stores it.
    {"ProgramOptionsShowsTheTypedPathAndItsChoiceIsStoredByOk",
     {{"RunProgram", "on"}, {"ProgramFile", "/usr/bin/old"}, {"ProgramOptions", "1"}},
     [](const Dialog& d, SettingsDialogTest&) {
       d.Type(IDC_PROGRAMFILE, "/usr/bin/typed");
       EXPECT_STREQ(App.settings.ProgramFile, "/usr/bin/typed");
       // Registered before the button is clicked, since that click returns only after the nested
       // dialog has closed. The lines after it can then read the outcome directly.
       auto nested = WhenDialogOpens(
           [](const Dialog& options) {
             EXPECT_EQ(options.Caption(), "Program Options");
             EXPECT_EQ(options.Text(IDC_PO_PROGRAM), "/usr/bin/typed");
             options.Type(IDC_PO_CMDLINE, "--check");
             options.Click(IDC_PO_MAXIMIZED);
             options.Click(IDOK);
           },
           d.hwnd);
       d.Click(IDC_PROGRAMOPTIONS);
       EXPECT_TRUE(*nested);
       // Maximized is kept as 3 in the same setting that held 1. It is in memory now, before the
       // outer OK.
       EXPECT_EQ(App.settings.ProgramOptions, 3);
       EXPECT_TRUE(d.Open());
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("ProgramOptions"), "3");
       EXPECT_EQ(t.store.Get("ProgramCmdLine"), "--check");
       EXPECT_EQ(t.store.Get("ProgramFile"), "/usr/bin/typed");
     }},

    {"ProgramOptionsOkThenCancelTakesItsChoiceBack",
     {{"RunProgram", "on"}, {"ProgramOptions", "1"}, {"ProgramDir", "/old"}},
     [](const Dialog& d, SettingsDialogTest&) {
       WhenDialogOpens(
           [](const Dialog& options) {
             options.Type(IDC_PO_DIRECTORY, "/new");
             options.Click(IDC_PO_MINIMIZED);
             options.Click(IDOK);
           },
           d.hwnd);
       d.Click(IDC_PROGRAMOPTIONS);
       // The inner OK has already put its choice into memory, so the outer Cancel must restore
       // those values too, not just the fields of its own window.
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(App.settings.ProgramOptions, 1);
       EXPECT_STREQ(App.settings.ProgramDir, "/old");
       EXPECT_EQ(t.store.Get("ProgramOptions"), "1");
       EXPECT_EQ(t.store.Get("ProgramDir"), "/old");
     }},

    // The file dialog lands its path in ProgramFile at once; Cancel takes it back.
    {"CancelAfterBrowsingToANewProgramTakesItBack",
     {{"RunProgram", "on"}, {"ProgramFile", "/usr/bin/old"}, {"SoundFile", "@/sounds/ding.wav"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       std::vector<platform_testing::FileDialogRequest> requests;
       std::string chosen = t.scratch.Path() + "/new-program";
       WriteFileBytes(chosen, "#!/bin/sh\n");  // the dialog insists that it exists
       // Stands in for the file dialog: it records what was asked for, hands back the chosen path
       // and reports success. It refers to locals of this step, so it is removed right after the
       // click, before they go out of scope.
       platform_testing::SetFileDialogHook(
           [&](const platform_testing::FileDialogRequest& request, std::string* path) {
             requests.push_back(request);
             *path = chosen;
             return true;
           });
       d.Click(IDC_BROWSEPROGRAM);
       platform_testing::SetFileDialogHook(nullptr);
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].owner, d.hwnd);
       EXPECT_EQ(requests[0].nameFilters, std::vector<std::string>{"Executable Files (*.exe *.com *.bat *.cmd)"});
       // "/usr/bin/old" is split into its folder and its name. A sound file in another folder is
       // stored as well, to show that it does not win over the program's own path.
       EXPECT_EQ(requests[0].directory, "/usr/bin");  // the current path's folder comes first
       EXPECT_EQ(requests[0].fileName, "old");
       // The room offered for the path matches the 260 characters that the text field accepts.
       EXPECT_EQ(requests[0].capacity, 260u);
       EXPECT_EQ(requests[0].flags, (unsigned long)(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
       EXPECT_EQ(d.Text(IDC_PROGRAMFILE), chosen);
       EXPECT_EQ(App.settings.ProgramFile, chosen);
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest& t) {
       EXPECT_STREQ(App.settings.ProgramFile, "/usr/bin/old");
       EXPECT_EQ(t.store.Get("ProgramFile"), "/usr/bin/old");
       // Browsing and taking it back both happen in memory; the store is not touched in between.
       EXPECT_TRUE(t.writes.empty());
     }},

    {"BrowsingForASoundStartsInItsFolderAndACancelledDialogChangesNothing",
     {{"Sound", "on"}, {"SoundFile", "@/sounds/ding.wav"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       std::vector<platform_testing::FileDialogRequest> requests;
       platform_testing::SetFileDialogHook([&](const platform_testing::FileDialogRequest& request, std::string*) {
         requests.push_back(request);
         // Returning false is the user's Cancel in the file dialog. The field and the setting must
         // then keep the old path.
         return false;
       });
       d.Click(IDC_BROWSESOUND);
       platform_testing::SetFileDialogHook(nullptr);
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].nameFilters, std::vector<std::string>{"WAV Files (*.wav)"});
       // Only the request is examined, so neither the folder nor the sound file has to exist.
       EXPECT_EQ(requests[0].directory, t.scratch.Path() + "/sounds");
       EXPECT_EQ(requests[0].fileName, "ding.wav");
       EXPECT_EQ(d.Text(IDC_SOUNDFILE), t.scratch.Path() + "/sounds/ding.wav");
       EXPECT_EQ(App.settings.SoundFile, t.scratch.Path() + "/sounds/ding.wav");
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest&) {}},

    // With no program yet the dialog opens in the initial directory: the sound file's folder.
    {"BrowsingForAProgramWithNoneSetStartsInTheSoundFilesFolder",
     {{"RunProgram", "on"}, {"SoundFile", "@/sounds/ding.wav"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       std::vector<platform_testing::FileDialogRequest> requests;
       platform_testing::SetFileDialogHook([&](const platform_testing::FileDialogRequest& request, std::string*) {
         requests.push_back(request);
         return false;
       });
       d.Click(IDC_BROWSEPROGRAM);
       platform_testing::SetFileDialogHook(nullptr);
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].directory, t.scratch.Path() + "/sounds");
       EXPECT_EQ(requests[0].fileName, "");
       EXPECT_EQ(d.Text(IDC_PROGRAMFILE), "");
       d.Click(IDCANCEL);
     },
     [](SettingsDialogTest&) { EXPECT_STREQ(App.settings.ProgramFile, ""); }},

    {"OkStoresEverySettingInOrderWithThePasswordProtected",
     {{"Password", "old-plain"}},
     [](const Dialog& d, SettingsDialogTest&) {
       // The store holds nothing but a password, so each checkbox starts unchecked and one click
       // checks it. Play sound and Run program are clicked before the fields of their groups,
       // which are greyed until then.
       d.Type(IDC_POPADDRESS, "pop.example.org");
       d.Type(IDC_PORT, "1110");
       d.Type(IDC_USER, "reader");
       d.Type(IDC_PASSWORD, "Top-Secret-42");
       EXPECT_EQ(d.Text(IDC_PASSWORD), "Top-Secret-42");
       d.Type(IDC_INTERVAL, "15");
       d.Click(IDC_ERRORMESSAGES);
       d.Click(IDC_LOGGING);
       d.Click(IDC_PLAYSOUND);
       d.Type(IDC_SOUNDFILE, "/sounds/new.wav");
       d.List(IDC_WHENTOPLAYSOUND)->setCurrentIndex(1);
       d.Click(IDC_RUNPROGRAM);
       d.Type(IDC_PROGRAMFILE, "/usr/bin/reader");
       d.List(IDC_WHENTORUNPROGRAM)->setCurrentIndex(1);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.writes, kSaveOrder);
       // Settings the steps never touched are listed too: OK writes them with their defaults. The
       // password is left out because its stored form is not the typed text; it is checked
       // separately below.
       const std::pair<const char*, const char*> stored[] = {
           {"POPAddress", "pop.example.org"}, {"Port", "1110"},          {"User", "reader"},
           {"Interval", "15"},                {"ErrorMessages", "on"},    {"Logging", "on"},
           {"Sound", "on"},                   {"SoundFile", "/sounds/new.wav"}, {"WhenToPlaySound", "1"},
           {"RunProgram", "on"},              {"ProgramFile", "/usr/bin/reader"}, {"WhenToRunProgram", "1"},
           {"ProgramCmdLine", ""},            {"ProgramDir", ""},         {"ProgramOptions", "1"},
           {"Security", "0"},                 {"CertificatePin", ""},     {"Notify", "off"},
           {"WhenToNotify", "0"},             {"StartWithSystem", "off"}};
       for (auto [name, value] : stored) EXPECT_EQ(t.store.Get(name), value) << name;
       EXPECT_STREQ(App.Accounts[0].Password, "Top-Secret-42");
       // Memory keeps the password readable, while the store must hold something that is not the
       // plain text. The search runs over all bytes of the store, and the old plain password must
       // be gone from it as well.
       EXPECT_NE(t.store.Get("Password"), "");
       EXPECT_EQ(t.store.AllBytes().find("Top-Secret-42"), std::string::npos);
       EXPECT_EQ(t.store.AllBytes().find("old-plain"), std::string::npos);
       EXPECT_EQ(App.CheckPeriodMs, 15 * 60 * 1000);
       EXPECT_NE(App.CheckTimer, 0u);
     }},

    {"StartAtLoginCheckedWritesTheUsersAutostartEntryWithTheQuotedProgramPath",
     {},
     [](const Dialog& d, SettingsDialogTest&) {
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_STARTWITHSYSTEM), (UINT)BST_UNCHECKED);
       d.Click(IDC_STARTWITHSYSTEM);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("StartWithSystem"), "on");
       std::string entry = ReadFileBytes(AutostartEntry(t));
       // The running program is the test binary, so its own path is expected. The newlines at both
       // ends make the match cover a whole line, quotes included, which keep a path with spaces in
       // one piece.
       EXPECT_NE(entry.find("\nExec=\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"\n"),
                 std::string::npos)
           << entry;
       // A desktop takes an autostart entry with Hidden=true as deleted, so that key would undo
       // what the user just turned on.
       EXPECT_EQ(entry.find("Hidden="), std::string::npos) << entry;
     }},

    {"StartAtLoginUncheckedRemovesTheUsersEntry",
     {{"StartWithSystem", "on"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       EXPECT_EQ(IsDlgButtonChecked(d.hwnd, IDC_STARTWITHSYSTEM), (UINT)BST_CHECKED);
       // The entry is made by hand once the program is running, so that there is certainly a file
       // for OK to remove.
       std::filesystem::create_directories(std::filesystem::path(AutostartEntry(t)).parent_path());
       WriteFileBytes(AutostartEntry(t), "[Desktop Entry]\nType=Application\nExec=tindrell\n");
       d.Click(IDC_STARTWITHSYSTEM);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       EXPECT_EQ(t.store.Get("StartWithSystem"), "off");
       EXPECT_FALSE(std::filesystem::exists(AutostartEntry(t)));
     }},

    {"StartAtLoginUncheckedHidesASystemWideEntryForThisUser",
     {{"StartWithSystem", "on"}},
     [](const Dialog& d, SettingsDialogTest& t) {
       // A system-wide entry cannot be deleted by the user. The desktop lets an entry of the same
       // name in the user's own folder override it, so turning autostart off must create a file in
       // this case.
       std::filesystem::create_directories(t.scratch.Path() + "/xdg/autostart");
       WriteFileBytes(t.scratch.Path() + "/xdg/autostart/tindrell.desktop",
                      "[Desktop Entry]\nType=Application\nExec=tindrell\n");
       // Set while the dialog is open and before OK, which is when the program has to find the
       // system-wide entry.
       setenv("XDG_CONFIG_DIRS", (t.scratch.Path() + "/xdg").c_str(), 1);
       d.Click(IDC_STARTWITHSYSTEM);
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       // Taken back before anything is checked, so that later tests in this process do not inherit
       // the folder.
       unsetenv("XDG_CONFIG_DIRS");
       std::string entry = ReadFileBytes(AutostartEntry(t));
       // Hidden=true is what switches the entry off for this user; the Exec line is that of the
       // system-wide entry.
       EXPECT_NE(entry.find("\nHidden=true\n"), std::string::npos) << entry;
       EXPECT_NE(entry.find("\nExec=tindrell\n"), std::string::npos) << entry;
     }},

    {"LoggingTurnedOnTakesEffectForTheVeryNextLine",
     {},
     [](const Dialog& d, SettingsDialogTest& t) {
       d.Click(IDC_LOGGING);
       // SendMessage returns after the message has been handled, so the log can be read straight
       // away. The box is checked, but OK has not been clicked.
       SendMessageA(App.MainWindow, WM_TRAYICON, TRAY_ID, WM_LBUTTONUP);  // not logged yet
       EXPECT_EQ(t.Log(), "");
       d.Click(IDOK);
     },
     [](SettingsDialogTest& t) {
       // The same message as before, now logged. Exactly one line is expected, so the earlier one
       // must not turn up late.
       SendMessageA(App.MainWindow, WM_TRAYICON, TRAY_ID, WM_LBUTTONUP);
       EXPECT_EQ(t.LogMessages(), std::vector<std::string>{"WM_LBUTTONUP"});
       EXPECT_EQ(t.store.Get("Logging"), "on");
     }},
};

// ValuesIn copies the rows. GoogleTest needs the generated names to be unique within a suite, so
// two rows must not end up with the same one.
INSTANTIATE_TEST_SUITE_P(Table, SettingsDialogTest, ::testing::ValuesIn(kCases), test_support::CaseName());

// The Security list: its three choices, the stored one shown, the port following a choice made by
// the user (995 for SSL/TLS on 110, 110 for the others on 995, any other port kept), and OK storing it.
struct SecurityCase {
  const char* name;
  const char* storedSecurity;  // nullptr: a store without the setting
  // Also the text expected in the port field on opening: merely showing the dialog must not adjust
  // the port.
  const char* storedPort;
  int shown;   // index selected when the dialog opens
  int chosen;  // index the user picks with the arrow keys
  // Expected twice, in the field right after the choice and in the store after OK.
  const char* portAfter;
};
void PrintTo(const SecurityCase& c, std::ostream* os) { *os << c.name; }

// The index in the list is also the stored number. In StarttlsKeeps110 the arrow keys pass SSL/TLS
// on the way from 0 to 2, so the port may go from 110 to 995 and must come back to 110. A stored 7
// names no entry and opens as 0.
const SecurityCase kSecurityCases[] = {
    {"SslTlsOn110Sets995", nullptr, "110", 0, 1, "995"},
    {"NoneOn995Sets110", "1", "995", 1, 0, "110"},
    {"StarttlsOn995Sets110", "1", "995", 1, 2, "110"},
    {"StarttlsKeeps110", "0", "110", 0, 2, "110"},
    {"SslTlsKeepsAnotherPort", "2", "1995", 2, 1, "1995"},
    {"NoneKeepsAnotherPort", "1", "2110", 1, 0, "2110"},
    {"AnUnknownStoredValueShowsNone", "7", "110", 0, 1, "995"},
};

class SettingsDialogSecurity : public AppTestWithParam<SecurityCase> {};

TEST_P(SettingsDialogSecurity, ChoiceSetsThePortAndOkStoresIt) {
  const SecurityCase& c = GetParam();
  // Left out for nullptr, so that the program's default is tested and not a stored empty value.
  if (c.storedSecurity != nullptr) store.Put("Security", c.storedSecurity);
  store.Put("Port", c.storedPort);
  StartProgram();
  auto ran = WhenDialogOpens([&](const Dialog& d) {
    QComboBox* list = d.List(IDC_SECURITY);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0).toStdString(), "None");
    EXPECT_EQ(list->itemText(1).toStdString(), "SSL/TLS");
    EXPECT_EQ(list->itemText(2).toStdString(), "STARTTLS");
    EXPECT_EQ(SendDlgItemMessageA(d.hwnd, IDC_SECURITY, CB_GETCURSEL, 0, 0), c.shown);
    EXPECT_EQ(d.Text(IDC_PORT), c.storedPort);
    list->setFocus();
    // Three entries need two steps at most; the limit of three ends the loop if the keys have no
    // effect, and the check after it then reports the wrong index.
    for (int step = 0; step < 3 && list->currentIndex() != c.chosen; step++) {
      // Real key presses count as a choice by the user. Qt does not send its activated signal when
      // a program sets the index, so setCurrentIndex could miss the code under test.
      QTest::keyClick(list, list->currentIndex() < c.chosen ? Qt::Key_Down : Qt::Key_Up);
    }
    EXPECT_EQ(list->currentIndex(), c.chosen);
    EXPECT_EQ(d.Text(IDC_PORT), c.portAfter);
    d.Click(IDOK);
  });
  Command(IDM_SETTINGS);
  ASSERT_TRUE(*ran);
  // Compared with the chosen index, so an unknown stored value is replaced by a valid one on OK.
  EXPECT_EQ(store.Get("Security"), std::to_string(c.chosen));
  EXPECT_EQ(store.Get("Port"), c.portAfter);
  EXPECT_EQ(App.Accounts[0].Security, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsDialogSecurity, ::testing::ValuesIn(kSecurityCases),
                         test_support::CaseName());

// The Protocol list: POP3 and IMAP, the stored one shown, the port following the choice between the
// usual ports of both (143, 993 with SSL/TLS; 110, 995), any other port kept, and OK storing it.
struct ProtocolCase {
  const char* name;
  const char* storedProtocol;  // nullptr: a store without the setting
  const char* storedSecurity;
  const char* storedPort;
  int shown;   // index selected when the dialog opens
  // Must differ from shown: the test presses one key, and an equal index would send it the wrong
  // way.
  int chosen;  // index the user picks with the arrow keys
  const char* portAfter;
};
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

// The port depends on both lists. With SSL/TLS ("1") 995 and 993 are exchanged; with None ("0") or
// STARTTLS ("2") it is 110 and 143. A port outside these pairs, such as 2110, is kept.
const ProtocolCase kProtocolCases[] = {
    {"ImapOn110Sets143", nullptr, "0", "110", 0, 1, "143"},
    {"ImapOn995Sets993", "0", "1", "995", 0, 1, "993"},
    {"ImapWithStarttlsOn110Sets143", "0", "2", "110", 0, 1, "143"},
    {"Pop3On993Sets995", "1", "1", "993", 1, 0, "995"},
    {"Pop3On143Sets110", "1", "0", "143", 1, 0, "110"},
    {"ImapKeepsAnotherPort", "0", "0", "2110", 0, 1, "2110"},
    {"AnUnknownStoredValueShowsPop3", "5", "0", "110", 0, 1, "143"},
};

class SettingsDialogProtocol : public AppTestWithParam<ProtocolCase> {};

TEST_P(SettingsDialogProtocol, ChoiceSetsThePortAndOkStoresIt) {
  const ProtocolCase& c = GetParam();
  if (c.storedProtocol != nullptr) store.Put("Protocol", c.storedProtocol);
  store.Put("Security", c.storedSecurity);
  store.Put("Port", c.storedPort);
  StartProgram();
  auto ran = WhenDialogOpens([&](const Dialog& d) {
    QComboBox* list = d.List(IDC_PROTOCOL);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0).toStdString(), "POP3");
    EXPECT_EQ(list->itemText(1).toStdString(), "IMAP");
    EXPECT_EQ(SendDlgItemMessageA(d.hwnd, IDC_PROTOCOL, CB_GETCURSEL, 0, 0), c.shown);
    list->setFocus();
    // With two entries, a single key press in the right direction reaches the other one.
    QTest::keyClick(list, c.chosen > c.shown ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(list->currentIndex(), c.chosen);
    EXPECT_EQ(d.Text(IDC_PORT), c.portAfter);
    d.Click(IDOK);
  });
  Command(IDM_SETTINGS);
  ASSERT_TRUE(*ran);
  EXPECT_EQ(store.Get("Protocol"), std::to_string(c.chosen));
  EXPECT_EQ(store.Get("Port"), c.portAfter);
  EXPECT_EQ(App.Accounts[0].Protocol, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsDialogProtocol, ::testing::ValuesIn(kProtocolCases),
                         test_support::CaseName());

// PlaySoundA is synchronous: while ">" plays, the dialog's loop is held, so input for the dialog
// waits; it is handled once the sound has ended. Needs a sound server: without one the call
// returns at once and there is nothing to show.
class SettingsDialogSound : public AppTest {};

TEST_F(SettingsDialogSound, DoesNotRespondWhileTheSoundPlaysAndAnswersAfter) {
  platform_tests::PulseServer server;
  std::string why;
  bool started = server.Start(&why);
  // A machine without the sound server skips the test; any other reason for a failed start counts
  // as a failure.
  if (!started && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_TRUE(started) << why;
  // Points the sound client at the test's own server, and must come before the program plays
  // anything. Declared after server, so it is destroyed before it.
  platform_tests::ScopedEnv address("PULSE_SERVER", server.Address());
  platform_tests::ScopedEnv home("HOME", server.Folder().Path());
  // Well beyond the 100 ms after which the input is due, so the input clearly falls within the
  // sound.
  constexpr int kSoundMs = 700;
  std::string sound = scratch.Path() + "/long.wav";
  platform_tests::Bytes wav = platform_tests::PcmWav(kSoundMs);
  WriteFileBytes(sound, std::string(wav.begin(), wav.end()));
  store.Put("Sound", "on");
  store.Put("SoundFile", sound);
  StartProgram();

  auto ran = WhenDialogOpens([&](const Dialog& d) {
    QElapsedTimer clock;
    clock.start();
    // -1 means not answered yet; the time measured later is never negative.
    qint64 answeredAt = -1;
    // Input due 100 ms into the sound: a key for the server field.
    QTimer::singleShot(100, [&] {
      answeredAt = clock.elapsed();
      d.Type(IDC_POPADDRESS, "answered");
    });
    // Returns only when the sound has ended. The timer falls due in the meantime but needs the
    // event loop to run, so its function cannot be called during this line.
    d.Click(IDC_TESTSOUND);
    qint64 played = clock.elapsed();
    EXPECT_GE(played, kSoundMs);
    EXPECT_EQ(answeredAt, -1) << "the dialog answered while the sound played";
    EXPECT_EQ(d.Text(IDC_POPADDRESS), "");
    // Waiting runs the event loop again, and the overdue timer is handled then. The answer is thus
    // late but not lost, and its time lies at or after the end of the sound.
    ASSERT_TRUE(WaitFor([&] { return answeredAt >= 0; }, 2000));
    EXPECT_GE(answeredAt, played);
    EXPECT_EQ(d.Text(IDC_POPADDRESS), "answered");
    d.Click(IDCANCEL);
  });
  Command(IDM_SETTINGS);
  EXPECT_TRUE(*ran);
  // One entry shows that the button played the file once and that nothing else made a sound in
  // this run.
  EXPECT_EQ(platform_testing::PlayedSounds(), std::vector<std::string>{sound});
}

}  // namespace
