// The dialog manager: the three templates built as real dialogs, driven with QTest
// under a recording test proc (not the program's).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_run.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "support/screenshot.h"
#include "support/test_window.h"

namespace {

using platform_tests::DialogRun;
using platform_tests::ItemWidget;
using platform_tests::kLeftOpen;
using platform_tests::Message;

// The Win32 rule, stated independently of the layer: base units of the 8-point face
// at 96 dpi, x = du * baseX / 4 and y = du * baseY / 8, rounded.
QRect Expected(int x, int y, int cx, int cy) {
  // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  QFontMetrics metrics(font);
  // This is the average width of the 52 letters, rounded: an advance of 312 gives 312 / 26 = 12,
  // and (12 + 1) / 2 = 6.
  const int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  const int baseY = metrics.height();
  // Adding half the divisor makes the integer division round to nearest: 7 units at base 6 give
  // (42 + 2) / 4 = 11 for an exact 10.5. This holds for values from 0 up, which is what the places
  // below use.
  auto scale = [](int v, int base, int div) { return (v * base + div / 2) / div; };
  return QRect(scale(x, baseX, 4), scale(y, baseY, 8), scale(cx, baseX, 4), scale(cy, baseY, 8));
}

// Compares the focused widget with each listed control and gives the first match. With the focus
// elsewhere the result is -999, so a failed comparison of tab orders shows at which step the focus
// left the list.
int IdOfFocus(HWND dialog, const std::vector<int>& ids) {
  for (int id : ids)
    if (ItemWidget(dialog, id) == QApplication::focusWidget()) return id;
  return -999;
}

// Types each character as a key press carrying its text, as an input method delivers it.
void Type(QWidget* widget, const QString& text) {
  // The loop goes by UTF-16 unit, so a character beyond U+FFFF would arrive as two presses. The
  // key code is left unknown because the text alone is meant to matter.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// Checks all three parts of a WM_COMMAND: the id in the low word, the notification code in the
// high word and the control's handle in lParam. The handle is looked up at the time of the call,
// so this has to run while the dialog is still open. LOWORD gives 0 to 65535, so a negative id
// would not match.
bool IsCommand(const Message& m, int id, WORD code, HWND dialog) {
  return m.msg == WM_COMMAND && LOWORD(m.wParam) == id && HIWORD(m.wParam) == code &&
         m.lParam == reinterpret_cast<LPARAM>(GetDlgItem(dialog, id));
}

// The tests share one pattern: a DialogRun gets a whileOpen callback, and sometimes a handler for
// the dialog's messages, and Run then opens a template and gives back its result. The callback
// drives the controls and reads the recorded messages while the handles are valid; what is checked
// after Run has to come from the record or from variables saved earlier. A result of kLeftOpen
// means that nothing the test did ended the dialog.
class DialogManager : public ::testing::Test {
 protected:
  // TearDown also runs when a failed ASSERT has left a test body early, which a call at the end of
  // each body would not.
  void TearDown() override { platform_testing::ResetWindows(); }
};

// A control's place in dialog units, with the template it belongs to; Expected turns it into
// pixels.
struct Place {
  int dialog, id, x, y, cx, cy;
};

TEST_F(DialogManager, ControlsSitAtTheirDialogUnitPlaces) {
  const Place places[] = {
      {IDD_SETTINGS, IDC_POPADDRESS, 68, 49, 77, 12},     {IDD_SETTINGS, IDC_BROWSESOUND, 186, 151, 11, 13},
      {IDD_SETTINGS, IDOK, 56, 260, 50, 14},              {IDD_SETTINGS, IDC_STATIC, 11, 7, 204, 118},
      {IDD_SETTINGS, IDC_NOTIFY, 23, 209, 72, 10},        {IDD_SETTINGS, IDC_REMOVEACCOUNT, 179, 19, 32, 12},
      {IDD_PROGRAM_OPTIONS, IDC_PO_CMDLINE, 7, 44, 168, 12}, {IDD_PROGRAM_OPTIONS, IDC_PO_MAXIMIZED, 198, 41, 49, 10},
      {IDD_ABOUT, IDC_ABOUT_EMAIL, 128, 21, 101, 8},      {IDD_ABOUT, IDC_STATIC, 17, 10, 98, 59},
  };
  // The client sizes go through the same scaling as the controls, from the origin, and only the
  // size of the result is kept.
  const std::map<int, QSize> clients = {{IDD_SETTINGS, Expected(0, 0, 228, 282).size()},
                                        {IDD_PROGRAM_OPTIONS, Expected(0, 0, 264, 132).size()},
                                        {IDD_ABOUT, Expected(0, 0, 253, 108).size()}};
  for (const auto& [dialog, client] : clients) {
    DialogRun run;
    // The init-captures copy the two values because C++17 does not let a lambda capture a
    // structured binding by name.
    run.whileOpen = [&, dialog = dialog, client = client](HWND h) {
      EXPECT_EQ(platform_testing::WidgetOf(h)->size(), client) << dialog;
      // The table covers all three templates, so each run picks out its own rows.
      for (const Place& p : places) {
        if (p.dialog == dialog) {
          EXPECT_EQ(ItemWidget(h, p.id)->geometry(), Expected(p.x, p.y, p.cx, p.cy)) << dialog << "/" << p.id;
        }
      }
      // The closed drop-down list keeps its place and width; its height is its font's.
      if (dialog == IDD_SETTINGS) {
        // In Win32 the height of a drop-down list in a template, here 34 units, includes the
        // opened list. It therefore says nothing about the closed control, and only the corner and
        // the width are compared exactly.
        const QRect list = ItemWidget(h, IDC_WHENTOPLAYSOUND)->geometry();
        EXPECT_EQ(list.topLeft(), Expected(87, 136, 124, 34).topLeft());
        EXPECT_EQ(list.width(), Expected(87, 136, 124, 34).width());
        EXPECT_LT(list.bottom(), Expected(23, 151, 0, 0).top());  // above the sound file's edit
      }
    };
    EXPECT_EQ(run.Run(dialog), kLeftOpen);
  }
}

// Walks the focus through each dialog with the Tab key and compares the stops with the listed ids.
// Of the radio buttons in the program options only IDC_PO_NORMAL is listed, since the group counts
// as one stop.
TEST_F(DialogManager, TabOrderIsTheTemplateOrderOfTabStopsAndFocusStartsAtTheFirst) {
  const std::map<int, std::vector<int>> orders = {
      {IDD_SETTINGS,
       {IDC_ACCOUNT, IDC_ADDACCOUNT, IDC_REMOVEACCOUNT, IDC_ACCOUNTNAME, IDC_POPADDRESS, IDC_PORT, IDC_USER, IDC_PASSWORD, IDC_AUTH, IDC_OAUTHSETTINGS, IDC_SECURITY, IDC_PROTOCOL, IDC_INTERVAL, IDC_FORGETPIN, IDC_PLAYSOUND,
        IDC_WHENTOPLAYSOUND, IDC_SOUNDFILE, IDC_BROWSESOUND, IDC_TESTSOUND, IDC_RUNPROGRAM, IDC_WHENTORUNPROGRAM, IDC_PROGRAMFILE,
        IDC_BROWSEPROGRAM, IDC_PROGRAMOPTIONS, IDC_TESTPROGRAM, IDC_NOTIFY, IDC_WHENTONOTIFY, IDC_ERRORMESSAGES,
        IDC_LOGGING, IDC_STARTWITHSYSTEM, IDOK, IDCANCEL}},
      {IDD_PROGRAM_OPTIONS, {IDC_PO_CMDLINE, IDC_PO_DIRECTORY, IDC_PO_NORMAL, IDOK, IDCANCEL, IDC_PO_PROGRAM}},
  };
  for (const auto& [dialog, order] : orders) {
    DialogRun run;
    run.whileOpen = [&, order = order](HWND h) {
      // Keyboard focus exists only in an active window; without the wait focusWidget() could still
      // be null when the first Tab is sent to it.
      ASSERT_TRUE(QTest::qWaitForWindowActive(platform_testing::WidgetOf(h)));
      // The first message is WM_INITDIALOG, whose wParam names the control that is to get the
      // focus.
      EXPECT_EQ(run.seen.front().wParam, reinterpret_cast<WPARAM>(GetDlgItem(h, order.front())));
      // The starting control is recorded before any key, so n presses give n + 1 entries: the 6
      // stops of the program options give 7, the last being the first control again.
      std::vector<int> visited{IdOfFocus(h, order)};
      for (size_t i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(IdOfFocus(h, order));
      }
      std::vector<int> expected = order;
      expected.push_back(order.front());  // and round again
      EXPECT_EQ(visited, expected);
    };
    run.Run(dialog);
  }
}

// One key press with its expected command and dialog result. The two differ where the pressed
// button does not end the dialog: browsing gives its own command, yet the result is kLeftOpen.
struct KeyCase {
  const char* name;
  int dialog;
  int focus;  // control with the focus when the key comes
  Qt::Key key;
  int command;  // the WM_COMMAND id it gives
  INT_PTR result;
};

class DialogKeys : public DialogManager, public ::testing::WithParamInterface<KeyCase> {};

// Enter goes to the focused push button if there is one and otherwise to the default button, while
// Escape becomes IDCANCEL whatever has the focus. The rows cover edits, a check box, a radio
// button and push buttons.
TEST_P(DialogKeys, BecomeTheCommandOfTheRightButton) {
  const KeyCase& c = GetParam();
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(platform_testing::WidgetOf(h)));
    ItemWidget(h, c.focus)->setFocus();
    QTest::keyClick(ItemWidget(h, c.focus), c.key);
    // This must be an ASSERT, since front() on an empty list is undefined. It leaves only the
    // lambda, so the result of Run is still checked.
    ASSERT_EQ(run.Commands().size(), 1u);
    EXPECT_TRUE(IsCommand(run.Commands().front(), c.command, BN_CLICKED, h));
  };
  EXPECT_EQ(run.Run(c.dialog), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(KeyCase{"EnterInAnEdit", IDD_SETTINGS, IDC_POPADDRESS, Qt::Key_Return, IDOK, IDOK},
                      KeyCase{"EnterOnACheckBox", IDD_SETTINGS, IDC_PLAYSOUND, Qt::Key_Enter, IDOK, IDOK},
                      KeyCase{"EnterOnAPushButtonPressesIt", IDD_SETTINGS, IDC_BROWSESOUND, Qt::Key_Return,
                              IDC_BROWSESOUND, kLeftOpen},
                      KeyCase{"EnterOnTheDefaultButton", IDD_ABOUT, IDOK, Qt::Key_Return, IDOK, IDOK},
                      KeyCase{"EscapeInAnEdit", IDD_SETTINGS, IDC_POPADDRESS, Qt::Key_Escape, IDCANCEL, IDCANCEL},
                      KeyCase{"EscapeOnARadioButton", IDD_PROGRAM_OPTIONS, IDC_PO_NORMAL, Qt::Key_Escape, IDCANCEL,
                              IDCANCEL}),
    test_support::CaseName());

// Enter in an edit would normally press OK. With OK disabled the key must neither send a command
// nor end the dialog, so both the record and the result are checked.
TEST_F(DialogManager, ADisabledDefaultButtonTakesNoEnter) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    EnableWindow(GetDlgItem(h, IDOK), FALSE);
    QTest::keyClick(ItemWidget(h, IDC_POPADDRESS), Qt::Key_Return);
  };
  EXPECT_EQ(run.Run(IDD_SETTINGS), kLeftOpen);
  EXPECT_TRUE(run.Commands().empty());
}

TEST_F(DialogManager, CloseBoxSendsCloseWhichTheDefaultTurnsIntoCancel) {
  DialogRun run;
  // The handle is saved while the dialog is open, because it cannot be looked up after Run has
  // returned.
  HWND cancel = nullptr;
  run.whileOpen = [&](HWND h) {
    cancel = GetDlgItem(h, IDCANCEL);
    platform_testing::WidgetOf(h)->close();
  };
  EXPECT_EQ(run.Run(IDD_SETTINGS), IDCANCEL);
  // Exactly one WM_CLOSE and one command show the path: the close box sends the close, its default
  // handling sends IDCANCEL, and that ends the dialog.
  ASSERT_EQ(run.Count(WM_CLOSE), 1);
  ASSERT_EQ(run.Commands().size(), 1u);
  EXPECT_EQ(run.Commands().front().wParam, (WPARAM)IDCANCEL);
  EXPECT_EQ(run.Commands().front().lParam, reinterpret_cast<LPARAM>(cancel));
}

TEST_F(DialogManager, AProcThatTakesCloseGetsNoCancel) {
  DialogRun run;
  // Only WM_CLOSE gets an answer here; nullopt means that the handler has none for the other
  // messages.
  run.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (msg != WM_CLOSE) return std::nullopt;
    // 77 is no button's result here, so getting it back from Run shows that this call ended the
    // dialog. The TRUE below marks the close as handled, which keeps the default from sending
    // IDCANCEL.
    run.End(77);
    return TRUE;
  };
  run.whileOpen = [](HWND h) { platform_testing::WidgetOf(h)->close(); };
  EXPECT_EQ(run.Run(IDD_ABOUT), 77);
  EXPECT_TRUE(run.Commands().empty());
}

TEST_F(DialogManager, EscapeClosesNothingWhenTheProcDoesNotTakeCancel) {
  DialogRun run;
  run.handler = [](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
    // The whole wParam is compared, so the notification code in its high word must be 0, which is
    // BN_CLICKED. FALSE leaves the command unhandled, and nothing else may then close the dialog.
    if (msg == WM_COMMAND && wParam == IDCANCEL) return FALSE;
    return std::nullopt;
  };
  run.whileOpen = [](HWND h) {
    // The key goes to the dialog itself and not to one of its controls, which KeyCase already
    // covers.
    QTest::keyClick(platform_testing::WidgetOf(h), Qt::Key_Escape);
    EXPECT_TRUE(platform_testing::WidgetOf(h)->isVisible());
  };
  EXPECT_EQ(run.Run(IDD_ABOUT), kLeftOpen);
  // The command must still have arrived once; otherwise the dialog would have stayed open merely
  // because Escape was lost.
  EXPECT_EQ(run.Commands().size(), 1u);
}

// Checks both sides of a radio group: a click moves the check and is reported, while a check set
// by the program moves it in silence.
TEST_F(DialogManager, AutoRadioButtonsOfAGroupAreExclusiveAndReportClicks) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    CheckDlgButton(h, IDC_PO_NORMAL, BST_CHECKED);
    EXPECT_TRUE(run.Commands().empty());  // setting a check notifies nobody
    QTest::mouseClick(ItemWidget(h, IDC_PO_MAXIMIZED), Qt::LeftButton);
    QTest::mouseClick(ItemWidget(h, IDC_PO_MAXIMIZED), Qt::LeftButton);  // a checked one stays checked
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PO_NORMAL), (UINT)BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PO_MINIMIZED), (UINT)BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PO_MAXIMIZED), (UINT)BST_CHECKED);
    // Both clicks are reported, although the second one changed nothing.
    ASSERT_EQ(run.Commands().size(), 2u);
    EXPECT_TRUE(IsCommand(run.Commands().front(), IDC_PO_MAXIMIZED, BN_CLICKED, h));
    // The first two ids give the range to clear and the third the button to check, so the
    // maximized button loses its check without a click.
    CheckRadioButton(h, IDC_PO_NORMAL, IDC_PO_MAXIMIZED, IDC_PO_MINIMIZED);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PO_MINIMIZED), (UINT)BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PO_MAXIMIZED), (UINT)BST_UNCHECKED);
  };
  run.Run(IDD_PROGRAM_OPTIONS);
}

// An arrow key pressed on one radio button and the button that must then have both the focus and
// the check.
struct ArrowCase {
  int from;
  Qt::Key key;
  int to;
};

TEST_F(DialogManager, ArrowKeysMoveFocusAndCheckInsideTheRadioGroup) {
  // Down and Right go forward, Up and Left go back, and both directions wrap: Down on the last
  // button reaches the first, and Up on the first reaches the last.
  const ArrowCase cases[] = {{IDC_PO_NORMAL, Qt::Key_Down, IDC_PO_MINIMIZED},
                             {IDC_PO_MINIMIZED, Qt::Key_Right, IDC_PO_MAXIMIZED},
                             {IDC_PO_MAXIMIZED, Qt::Key_Down, IDC_PO_NORMAL},
                             {IDC_PO_NORMAL, Qt::Key_Up, IDC_PO_MAXIMIZED},
                             {IDC_PO_MINIMIZED, Qt::Key_Left, IDC_PO_NORMAL}};
  const std::vector<int> radios = {IDC_PO_NORMAL, IDC_PO_MINIMIZED, IDC_PO_MAXIMIZED};
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(platform_testing::WidgetOf(h)));
    for (const ArrowCase& c : cases) {
      // Each row sets up its own start, both check and focus, so that it does not depend on where
      // the row before it ended.
      CheckRadioButton(h, IDC_PO_NORMAL, IDC_PO_MAXIMIZED, c.from);
      ItemWidget(h, c.from)->setFocus();
      // The record is emptied after the setup, so the single command counted below can only come
      // from the key.
      run.seen.clear();
      QTest::keyClick(ItemWidget(h, c.from), c.key);
      EXPECT_EQ(IdOfFocus(h, radios), c.to) << c.from << " " << c.key;
      for (int id : radios) EXPECT_EQ(IsDlgButtonChecked(h, id), id == c.to ? 1u : 0u) << c.from << " " << id;
      ASSERT_EQ(run.Commands().size(), 1u);
      EXPECT_TRUE(IsCommand(run.Commands().front(), c.to, BN_CLICKED, h));
    }
  };
  run.Run(IDD_PROGRAM_OPTIONS);
}

// The proc does nothing to change the box, so the state read after each input is the control's own
// doing. A mouse click checks it and the Space key clears it again, each with one command.
TEST_F(DialogManager, AutoCheckBoxTogglesItselfAndReportsEachClick) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PLAYSOUND), (UINT)BST_UNCHECKED);
    QTest::mouseClick(ItemWidget(h, IDC_PLAYSOUND), Qt::LeftButton);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PLAYSOUND), (UINT)BST_CHECKED);
    // The message to the control must give the same state as the call through the dialog.
    EXPECT_EQ(SendMessageA(GetDlgItem(h, IDC_PLAYSOUND), BM_GETCHECK, 0, 0), BST_CHECKED);
    QTest::keyClick(ItemWidget(h, IDC_PLAYSOUND), Qt::Key_Space);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_PLAYSOUND), (UINT)BST_UNCHECKED);
    ASSERT_EQ(run.Commands().size(), 2u);
    for (const Message& m : run.Commands()) EXPECT_TRUE(IsCommand(m, IDC_PLAYSOUND, BN_CLICKED, h));
    CheckDlgButton(h, IDC_LOGGING, BST_CHECKED);
    EXPECT_TRUE(static_cast<QCheckBox*>(ItemWidget(h, IDC_LOGGING))->isChecked());
    // The count is still 2: checking the other box from the program sent no command.
    EXPECT_EQ(run.Commands().size(), 2u);
  };
  run.Run(IDD_SETTINGS);
}

TEST_F(DialogManager, EditsReportEveryChangeTypedOrSet) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    QTest::keyClicks(ItemWidget(h, IDC_SOUNDFILE), "ab");
    SetDlgItemTextA(h, IDC_SOUNDFILE, "/tmp/x.wav");
    // Typing "ab" gives one change for each character and setting the text gives one more: 2 + 1 =
    // 3.
    ASSERT_EQ(run.Commands().size(), 3u);
    for (const Message& m : run.Commands()) EXPECT_TRUE(IsCommand(m, IDC_SOUNDFILE, EN_CHANGE, h));
    char text[32];
    // The returned length leaves out the terminator: "/tmp/x.wav" has 10 characters.
    EXPECT_EQ(GetDlgItemTextA(h, IDC_SOUNDFILE, text, sizeof text), 10u);
    EXPECT_STREQ(text, "/tmp/x.wav");
  };
  run.Run(IDD_SETTINGS);
}

// One edit control with a text set by the program, the characters typed after it and the text that
// must remain.
struct EditCase {
  const char* name;
  int dialog;
  int id;
  int limit;  // EM_LIMITTEXT, 0 for none
  const char* start;
  const char* typed;  // UTF-8
  const char* expected;
};

class EditRules : public DialogManager, public ::testing::WithParamInterface<EditCase> {};

// The limit is set first, then the start text, then the typing. In this order a row can show that
// a limit holds back typed characters but not a text set by the program.
TEST_P(EditRules, ShapeWhatTheUserTypes) {
  const EditCase& c = GetParam();
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    // A limit of 0 in the table means that the message is not sent, so the control keeps its own
    // default.
    if (c.limit) SendDlgItemMessageA(h, c.id, EM_LIMITTEXT, c.limit, 0);
    SetDlgItemTextA(h, c.id, c.start);
    Type(ItemWidget(h, c.id), QString::fromUtf8(c.typed));
    char text[64];
    GetDlgItemTextA(h, c.id, text, sizeof text);
    EXPECT_STREQ(text, c.expected);
  };
  run.Run(c.dialog);
}

// Limits count UTF-8 bytes. With a limit of 3, "a" and the two-byte é fill it and the euro sign is
// refused. With a limit of 4, the three-byte euro sign leaves one byte, too little for é, so the
// whole character is refused. A set text of 4 bytes stays whole under a limit of 2, but nothing
// can be typed after it.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditRules,
    ::testing::Values(EditCase{"DigitsOnlyRefusesLetters", IDD_SETTINGS, IDC_PORT, 0, "", "12a3-", "123"},
                      EditCase{"DigitsOnlyKeepsASetText", IDD_SETTINGS, IDC_INTERVAL, 0, "x", "5y", "x5"},
                      EditCase{"LimitStopsTyping", IDD_SETTINGS, IDC_POPADDRESS, 3, "", "abcdef", "abc"},
                      EditCase{"LimitCountsBytes", IDD_SETTINGS, IDC_USER, 3, "", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9"},
                      EditCase{"LimitNeverTakesHalfACharacter", IDD_SETTINGS, IDC_USER, 4, "", "\xE2\x82\xAC\xC3\xA9",
                               "\xE2\x82\xAC"},
                      EditCase{"LimitIgnoresSetText", IDD_SETTINGS, IDC_POPADDRESS, 2, "abcd", "e", "abcd"},
                      EditCase{"PasswordKeepsTheClearText", IDD_SETTINGS, IDC_PASSWORD, 0, "", "s3cret", "s3cret"},
                      EditCase{"ReadOnlyTakesNoTyping", IDD_PROGRAM_OPTIONS, IDC_PO_PROGRAM, 0, "/bin/prog", "xy",
                               "/bin/prog"}),
    test_support::CaseName());

// Looks at the Qt widgets themselves, since the text read back through Win32 calls is the same
// whether it is masked or not. Two runs are needed because the password edit and the read-only
// edit are in different templates.
TEST_F(DialogManager, EditStylesShowAsTheTemplateSays) {
  DialogRun run;
  run.whileOpen = [](HWND h) {
    EXPECT_EQ(static_cast<QLineEdit*>(ItemWidget(h, IDC_PASSWORD))->echoMode(), QLineEdit::Password);
    // The mask Win32 draws (the Windows build under Wine shows the same).
    SetDlgItemTextA(h, IDC_PASSWORD, "s3cret");
    // One asterisk for each of the six characters; the clear text must not show.
    EXPECT_EQ(static_cast<QLineEdit*>(ItemWidget(h, IDC_PASSWORD))->displayText(), "******");
    EXPECT_EQ(static_cast<QLineEdit*>(ItemWidget(h, IDC_USER))->echoMode(), QLineEdit::Normal);
  };
  run.Run(IDD_SETTINGS);
  DialogRun options;
  options.whileOpen = [](HWND h) {
    EXPECT_TRUE(static_cast<QLineEdit*>(ItemWidget(h, IDC_PO_PROGRAM))->isReadOnly());
    EXPECT_FALSE(static_cast<QLineEdit*>(ItemWidget(h, IDC_PO_CMDLINE))->isReadOnly());
  };
  options.Run(IDD_PROGRAM_OPTIONS);
}

// A buffer size with the terminator counted, and the text and the length that must come back, the
// length without it.
struct TextLimitCase {
  int capacity;
  const char* expected;
  UINT length;
};

TEST_F(DialogManager, GetDlgItemTextCutsToTheBufferWithoutSplittingACharacter) {
  // The text is 6 bytes long, as é takes two. A buffer of 6 leaves room for 5, so the "o" is cut.
  // A buffer of 3 leaves room for 2, but "h" and é need 3, so only "h" is copied. A buffer of 1
  // holds just the terminator.
  const TextLimitCase cases[] = {{16, "h\xC3\xA9llo", 6}, {6, "h\xC3\xA9ll", 5}, {3, "h", 1}, {2, "h", 1}, {1, "", 0}};
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    SetDlgItemTextA(h, IDC_POPADDRESS, "h\xC3\xA9llo");
    for (const TextLimitCase& c : cases) {
      char text[20];
      // Filling the array first makes a stray write visible: the byte right after the stated
      // capacity must still be 'X'. The array has 20 bytes, so that index is valid for the largest
      // capacity, 16.
      memset(text, 'X', sizeof text);
      EXPECT_EQ(GetDlgItemTextA(h, IDC_POPADDRESS, text, c.capacity), c.length) << c.capacity;
      EXPECT_STREQ(text, c.expected) << c.capacity;
      EXPECT_EQ(text[c.capacity], 'X') << "wrote past the buffer of " << c.capacity;
    }
    char untouched[2] = {'X', 'X'};
    // With a size of 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(GetDlgItemTextA(h, IDC_POPADDRESS, untouched, 0), 0u);
    EXPECT_EQ(untouched[0], 'X');
    EXPECT_EQ(SendMessageA(GetDlgItem(h, IDC_POPADDRESS), WM_GETTEXT, 3, reinterpret_cast<LPARAM>(untouched)), 1);
  };
  run.Run(IDD_SETTINGS);
}

TEST_F(DialogManager, DropDownListSelectsAsWin32Does) {
  DialogRun run;
  run.whileOpen = [](HWND h) {
    HWND list = GetDlgItem(h, IDC_WHENTOPLAYSOUND);
    // Adding a string gives back its index, 0 and then 1, through either way of sending the
    // message.
    EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("when there is mail")), 0);
    EXPECT_EQ(SendDlgItemMessageA(h, IDC_WHENTOPLAYSOUND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("new")), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);  // adding selects nothing
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(static_cast<QComboBox*>(ItemWidget(h, IDC_WHENTOPLAYSOUND))->currentText(), "new");
    // The list has the indexes 0 and 1, so 2 is refused. The next line shows that the refusal also
    // clears the earlier selection.
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 2, 0), CB_ERR);  // past the end: nothing
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
    // Something has to be selected again first, or the next check could not show that -1 clears
    // it.
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    // -1 is the regular way to clear the selection, and CB_ERR is its result even though it
    // worked.
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
    // The user's choice is what CB_GETCURSEL reads.
    QTest::keyClick(ItemWidget(h, IDC_WHENTOPLAYSOUND), Qt::Key_Down);
    EXPECT_NE(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
  };
  run.Run(IDD_SETTINGS);
}

// EnableWindow reports whether the window was disabled before the call, not whether the call
// succeeded. That is why disabling twice gives FALSE and then TRUE, and enabling afterwards gives
// TRUE.
TEST_F(DialogManager, EnableWindowGreysAControlAndReportsItsFormerState) {
  DialogRun run;
  run.whileOpen = [](HWND h) {
    HWND edit = GetDlgItem(h, IDC_SOUNDFILE);
    EXPECT_TRUE(IsWindow(edit));
    EXPECT_EQ(EnableWindow(edit, FALSE), FALSE);  // was enabled
    EXPECT_EQ(EnableWindow(edit, FALSE), TRUE);   // was disabled
    EXPECT_FALSE(IsWindowEnabled(edit));
    EXPECT_FALSE(ItemWidget(h, IDC_SOUNDFILE)->isEnabled());
    // A disabled edit must ignore typed keys, which the empty text below confirms.
    QTest::keyClicks(ItemWidget(h, IDC_SOUNDFILE), "x");
    char text[4];
    EXPECT_EQ(GetDlgItemTextA(h, IDC_SOUNDFILE, text, sizeof text), 0u);
    EXPECT_EQ(EnableWindow(edit, TRUE), TRUE);
    EXPECT_TRUE(IsWindowEnabled(edit));
  };
  run.Run(IDD_SETTINGS);
}

// Clicks go through the window as a user's would, so that statics and group boxes
// are hit-tested as they are in Win32.
void ClickAt(HWND dialog, int id) {
  // The click is sent to the native window, and Qt then finds the widget under the point. A
  // widget's geometry is relative to its parent, so the centre is right only for direct children
  // of the dialog. The window must already exist, since windowHandle() is null before that.
  QWidget* widget = ItemWidget(dialog, id);
  QTest::mouseClick(platform_testing::WidgetOf(dialog)->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    widget->geometry().center());
}

// Two statics are clicked and only one may report it. The single command must carry STN_CLICKED
// and come from the home page link.
TEST_F(DialogManager, NotifyingStaticsReportClicksOthersLetThemThrough) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    // The native window has to be on screen before it can take clicks by position.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(platform_testing::WidgetOf(h)));
    ClickAt(h, IDC_ABOUT_HOMEPAGE);
    ClickAt(h, IDC_STATIC);  // the sunken text
    ASSERT_EQ(run.Commands().size(), 1u);
    EXPECT_TRUE(IsCommand(run.Commands().front(), IDC_ABOUT_HOMEPAGE, STN_CLICKED, h));
  };
  run.Run(IDD_ABOUT);
}

// A group box surrounds these controls and must not catch their clicks. The edit shows it by
// taking the focus, the check box by changing its state.
TEST_F(DialogManager, ClicksInsideAGroupBoxReachItsControls) {
  DialogRun run;
  run.whileOpen = [&](HWND h) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(platform_testing::WidgetOf(h)));
    ClickAt(h, IDC_INTERVAL);
    EXPECT_EQ(QApplication::focusWidget(), ItemWidget(h, IDC_INTERVAL));
    ClickAt(h, IDC_LOGGING);
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_LOGGING), (UINT)BST_CHECKED);
  };
  run.Run(IDD_SETTINGS);
}

// As the About dialog colours its links: blue text, transparent, on a brush of the menu colour.
struct LinkColours {
  static constexpr int kLinks[] = {IDC_ABOUT_EMAIL, IDC_ABOUT_HOMEPAGE, IDC_ABOUT_WEBSITE};
  // Both objects are made in WM_INITDIALOG and deleted in WM_DESTROY. They have to last that long,
  // because the controls use the font and each colour message returns the brush.
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  std::optional<INT_PTR> operator()(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case WM_INITDIALOG:
        // The TRUE asks for underlining. The positive 12 is the height of the whole character
        // cell, which is the bound that the test below puts on the font.
        font = CreateFontA(12, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
        brush = CreateSolidBrush(GetSysColor(COLOR_MENU));
        for (int id : kLinks) SendDlgItemMessageA(h, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return std::nullopt;
      case WM_CTLCOLORSTATIC:
        // lParam is the handle of the static about to be drawn. FALSE for one that is not in the
        // list leaves it with its default colours.
        if (std::none_of(std::begin(kLinks), std::end(kLinks),
                         [&](int id) { return reinterpret_cast<HWND>(lParam) == GetDlgItem(h, id); }))
          return FALSE;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // The returned brush fills the background of the control; transparent text lets it show
        // between the letters.
        return reinterpret_cast<INT_PTR>(brush);
      case WM_DESTROY:
        // A successful deletion also shows that WM_DESTROY came once and that the handles were
        // still valid.
        EXPECT_TRUE(DeleteObject(brush));
        EXPECT_TRUE(DeleteObject(font));
        return FALSE;
      default:
        return std::nullopt;
    }
  }
};

TEST_F(DialogManager, CtlColorStaticRecolorsTheStaticItNames) {
  DialogRun run;
  // The handler colours the links as the messages arrive, so the palettes can be checked only
  // after something has been painted.
  run.handler = LinkColours();
  run.whileOpen = [&](HWND h) {
    platform_testing::WidgetOf(h)->grab();  // paints every control once
    QWidget* link = ItemWidget(h, IDC_ABOUT_EMAIL);
    QWidget* other = ItemWidget(h, IDC_STATIC);  // the sunken text
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    const DWORD menu = GetSysColor(COLOR_MENU);
    EXPECT_EQ(link->palette().color(QPalette::Window), QColor(GetRValue(menu), GetGValue(menu), GetBValue(menu)));
    EXPECT_TRUE(link->autoFillBackground());
    EXPECT_TRUE(link->font().underline());
    EXPECT_LE(QFontMetrics(link->font()).height(), 12);
    // The handler answered FALSE for this static, so its text colour must still be the dialog's
    // own.
    EXPECT_EQ(other->palette().color(QPalette::WindowText),
              platform_testing::WidgetOf(h)->palette().color(QPalette::WindowText));
    EXPECT_FALSE(other->font().underline());
    // The palette shows the effect and this loop the cause: a message with a device context in
    // wParam and the link's handle in lParam must have been recorded.
    bool askedForLink = false;
    for (const Message& m : run.seen)
      askedForLink |= m.msg == WM_CTLCOLORSTATIC && m.wParam != 0 &&
                      m.lParam == reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_ABOUT_EMAIL));
    EXPECT_TRUE(askedForLink);
  };
  run.Run(IDD_ABOUT);
}

// The handler notes the state of the dialog during WM_DESTROY, as it cannot be examined later. At
// that moment the window and its items must still exist but no longer be visible.
TEST_F(DialogManager, InitDialogComesFirstAndDestroyLastWhileTheDialogStillStands) {
  bool itemsAtDestroy = false, hiddenAtDestroy = false;
  DialogRun run;
  run.handler = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_DESTROY) {
      itemsAtDestroy = IsWindow(h) && GetDlgItem(h, IDOK) != nullptr;
      hiddenAtDestroy = !platform_testing::WidgetOf(h)->isVisible();
    }
    return std::nullopt;
  };
  run.whileOpen = [](HWND h) { QTest::mouseClick(ItemWidget(h, IDOK), Qt::LeftButton); };
  EXPECT_EQ(run.Run(IDD_ABOUT, nullptr), IDOK);
  EXPECT_EQ(run.seen.front().msg, (UINT)WM_INITDIALOG);
  // The creation parameter must reach WM_INITDIALOG unchanged; here it is the address of the
  // DialogRun.
  EXPECT_EQ(run.seen.front().lParam, reinterpret_cast<LPARAM>(&run));
  EXPECT_EQ(run.seen.back().msg, (UINT)WM_DESTROY);
  EXPECT_TRUE(itemsAtDestroy);
  EXPECT_TRUE(hiddenAtDestroy);
  // After Run the handle must no longer name a window, and no dialog may be left as the active
  // one.
  EXPECT_FALSE(IsWindow(run.hwnd));
  EXPECT_EQ(platform_testing::ActiveDialog(), nullptr);
}

// A window procedure is a plain function and cannot capture, so the dialog to end is passed in
// this variable. It must be set before WM_USER is posted.
HWND endOnUserMessage = nullptr;
LRESULT CALLBACK EndingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The wParam of the message becomes the result of the dialog, so the sender chooses what Run
  // returns.
  if (msg == WM_USER) EndDialog(endOnUserMessage, static_cast<INT_PTR>(wParam));
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(DialogManager, PostedMessagesReachTheirWindowWhileTheDialogIsOpen) {
  HWND main = CreateTestWindow("DialogManagerTestWindow", EndingWindowProc);
  DialogRun run;
  // The dialog has to stay open after whileOpen returns, because the posted message is dispatched
  // only after that.
  run.keepOpen = true;
  run.whileOpen = [&](HWND h) {
    endOnUserMessage = h;
    PostMessageA(main, WM_USER, 42, 0);  // only the dialog's own loop is left to dispatch it
  };
  // 42 travels from the posted wParam through EndDialog to this result, so the window was served
  // while the dialog was running.
  EXPECT_EQ(run.Run(IDD_SETTINGS, main), 42);
}

// The inner dialog runs inside the outer one's callback, so two message loops are nested when the
// single quit is posted. It must end both: the inner Run returns first, then the outer.
TEST_F(DialogManager, PostQuitMessageEndsEveryOpenDialog) {
  DialogRun outer, inner;
  inner.keepOpen = true;
  inner.whileOpen = [](HWND) { PostQuitMessage(3); };
  outer.keepOpen = true;
  outer.whileOpen = [&](HWND h) { EXPECT_EQ(inner.Run(IDD_PROGRAM_OPTIONS, h), 0); };
  // Both results are 0 and not the exit code 3, and the checks below require that each dialog
  // still got its WM_DESTROY.
  EXPECT_EQ(outer.Run(IDD_SETTINGS), 0);
  EXPECT_EQ(inner.seen.back().msg, (UINT)WM_DESTROY);
  EXPECT_EQ(outer.seen.back().msg, (UINT)WM_DESTROY);
}

// The inner dialog is opened from the outer one's callback with the outer one as its owner. Active
// dialog, parent widget and position are checked during the inner run, and the active dialog once
// more after it.
TEST_F(DialogManager, ADialogOwnedByADialogIsModalToIt) {
  DialogRun outer, inner;
  inner.whileOpen = [&](HWND h) {
    QWidget* widget = platform_testing::WidgetOf(h);
    EXPECT_EQ(platform_testing::ActiveDialog(), h);
    EXPECT_EQ(widget->parentWidget(), platform_testing::WidgetOf(outer.hwnd));
    // Without DS_CENTER the template's 0,0 is the owner's top-left corner.
    EXPECT_EQ(widget->pos(), widget->parentWidget()->mapToGlobal(QPoint(0, 0)));
  };
  outer.whileOpen = [&](HWND h) {
    QWidget* widget = platform_testing::WidgetOf(h);
    // DS_CENTER: centred by its client size, so off by no more than the frame.
    const QPoint off = widget->geometry().center() - widget->screen()->availableGeometry().center();
    EXPECT_LE(std::abs(off.x()), 4);
    EXPECT_LE(std::abs(off.y()), 4);
    EXPECT_EQ(inner.Run(IDD_PROGRAM_OPTIONS, h), kLeftOpen);
    // Once the inner dialog has gone, its owner must be the active one again.
    EXPECT_EQ(platform_testing::ActiveDialog(), h);
  };
  outer.Run(IDD_SETTINGS);
}

// Win32 disables the owner while its dialog runs: clicks and keys on it do nothing, the inner
// dialog takes them, and the owner takes them again once the inner one is gone.
TEST_F(DialogManager, AnOwnerTakesNoInputWhileItsDialogRuns) {
  DialogRun outer, inner;
  inner.whileOpen = [&](HWND h) {
    // Opening the outer dialog has already left messages in its record; emptying it lets the check
    // below count only what arrives during the inner run.
    outer.seen.clear();
    // Three kinds of input are tried on the owner: a click that would toggle a box, a letter that
    // would change an edit, and Escape, which would cancel the dialog.
    QTest::mouseClick(ItemWidget(outer.hwnd, IDC_RUNPROGRAM), Qt::LeftButton);
    QTest::keyClick(ItemWidget(outer.hwnd, IDC_POPADDRESS), Qt::Key_A);
    QTest::keyClick(platform_testing::WidgetOf(outer.hwnd), Qt::Key_Escape);
    EXPECT_TRUE(outer.Commands().empty());
    QTest::mouseClick(ItemWidget(h, IDC_PO_MAXIMIZED), Qt::LeftButton);
    // The inner dialog must take its own click, so the silence of the owner does not come from
    // input being blocked altogether.
    EXPECT_EQ(inner.Commands().size(), 1u);
  };
  outer.whileOpen = [&](HWND h) {
    EXPECT_EQ(inner.Run(IDD_PROGRAM_OPTIONS, h), kLeftOpen);
    // The record starts empty again, so the one command below can only come from the click made
    // after the inner dialog has closed.
    outer.seen.clear();
    QTest::mouseClick(ItemWidget(h, IDC_RUNPROGRAM), Qt::LeftButton);
    ASSERT_EQ(outer.Commands().size(), 1u);
    EXPECT_TRUE(IsCommand(outer.Commands().front(), IDC_RUNPROGRAM, BN_CLICKED, h));
  };
  outer.Run(IDD_SETTINGS);
}

// Puts sample values into the settings dialog through the Win32 calls, for the screenshot only.
// The dialog must be IDD_SETTINGS, whose control ids are used throughout.
void FillSettings(HWND h) {
  SetDlgItemTextA(h, IDC_POPADDRESS, "pop.example.com");
  SetDlgItemTextA(h, IDC_PORT, "110");
  SetDlgItemTextA(h, IDC_USER, "user");
  SetDlgItemTextA(h, IDC_PASSWORD, "secret");
  SetDlgItemTextA(h, IDC_INTERVAL, "5");
  SetDlgItemTextA(h, IDC_SOUNDFILE, "/usr/share/sounds/mail.wav");
  SetDlgItemTextA(h, IDC_PROGRAMFILE, "/usr/bin/mail-reader");
  for (int list : {IDC_WHENTOPLAYSOUND, IDC_WHENTORUNPROGRAM, IDC_WHENTONOTIFY}) {
    SendDlgItemMessageA(h, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("when there is mail"));
    SendDlgItemMessageA(h, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("when there is new mail"));
    // Adding strings selects nothing, so without this the lists would look empty.
    SendDlgItemMessageA(h, list, CB_SETCURSEL, 0, 0);
  }
  CheckDlgButton(h, IDC_PLAYSOUND, BST_CHECKED);
  CheckDlgButton(h, IDC_ERRORMESSAGES, BST_CHECKED);
  // The boxes for running a program and for notifying are left unchecked, so the controls that
  // belong to them are greyed.
  for (int id :
       {IDC_PROGRAMFILE, IDC_BROWSEPROGRAM, IDC_PROGRAMOPTIONS, IDC_TESTPROGRAM, IDC_WHENTORUNPROGRAM, IDC_WHENTONOTIFY})
    EnableWindow(GetDlgItem(h, id), FALSE);
}

// Screenshots of the three dialogs for people to look at, filled in as the program fills them.
TEST_F(DialogManager, ScreenshotsOfTheThreeDialogs) {
  struct Shot {
    int dialog;
    const char* name;
  };
  for (const Shot& shot : {Shot{IDD_SETTINGS, "settings"}, Shot{IDD_PROGRAM_OPTIONS, "program_options"},
                           Shot{IDD_ABOUT, "about"}}) {
    DialogRun run;
    // The links get their colours only from this handler, and the search for a blue pixel below
    // depends on it.
    if (shot.dialog == IDD_ABOUT) run.handler = LinkColours();
    run.whileOpen = [&](HWND h) {
      if (shot.dialog == IDD_SETTINGS) FillSettings(h);
      if (shot.dialog == IDD_PROGRAM_OPTIONS) {
        SetDlgItemTextA(h, IDC_PO_PROGRAM, "/usr/bin/mail-reader");
        CheckDlgButton(h, IDC_PO_NORMAL, BST_CHECKED);
      }
      const QImage image = test_support::SaveScreenshot(platform_testing::WidgetOf(h), shot.name);
      ASSERT_FALSE(image.isNull()) << shot.name;
      // The image is measured in device pixels and the widget in logical ones: at a ratio of 2, a
      // widget of 300 by 200 gives 600 by 400.
      EXPECT_EQ(image.size(), platform_testing::WidgetOf(h)->size() * image.devicePixelRatio());
      if (shot.dialog == IDD_ABOUT) {
        // Some pixel of the e-mail link is the link blue.
        const QRect link = ItemWidget(h, IDC_ABOUT_EMAIL)->geometry();
        // One pixel of the exact colour is enough, because smoothed letter edges blend the blue
        // with the background.
        bool blue = false;
        for (int y = link.top(); y <= link.bottom(); ++y)
          for (int x = link.left(); x <= link.right(); ++x) blue |= image.pixelColor(x, y) == QColor(0, 0, 255);
        EXPECT_TRUE(blue);
      }
    };
    run.Run(shot.dialog);
  }
}

}  // namespace
