// tools/rcc run on small scripts: what it makes of a good one, and that it refuses
// bad ones with the file and line of the fault.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/scratch_dir.h"
#include "support/case_name.h"

namespace {

// Runs the built resource compiler as a child process on small scripts and judges it by exit code,
// error text and generated source. Compile does the work for all tests here: it writes the script
// into the caller's scratch directory, runs the tool and collects the three results. Good scripts
// are checked by searching the output for whole table rows, or by comparing two outputs; bad ones
// come from a parameter table with the expected line and message.
const char* const kRcc = TINDRELL_BINARY_DIR "/tools/rcc";
// Passed on each run, but the style names are known only to a script that includes <windows.h>;
// the DefaultStyleNeedsWindowsH case depends on that.
const char* const kDecl = TINDRELL_SOURCE_DIR "/platform/decl";

struct RccRun {
  // Stays -1 when the tool does not start, times out or crashes, so it cannot be mistaken for the
  // 0 of success or the 1 of a rejected script.
  int exitCode = -1;
  std::string errors;
  std::string output;  // the generated source, when there is one
};

RccRun Compile(const platform_tests::ScratchDir& dir, const std::string& script) {
  const std::string rc = dir.Write("test.rc", script);
  const std::string out = dir / "out.cpp";
  // A directory can serve several runs, as in the version record test. A file left by an earlier
  // run would otherwise be read as the output of one that wrote nothing.
  std::remove(out.c_str());
  QProcess process;
  process.start(kRcc, {"--windows-h", kDecl, "-I", QString::fromStdString(dir.Path()), "-o",
                       QString::fromStdString(out), QString::fromStdString(rc)});
  RccRun run;
  // The limit is 10 seconds. On a timeout or a failed start the defaults are returned, and the
  // QProcess destructor kills a child that is still running.
  if (!process.waitForFinished(10000)) return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = process.readAllStandardError().toStdString();
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // When no file was written the stream does not open and nothing is copied, so output is empty;
  // the rejection test relies on this.
  run.output = text.str();
  return run;
}

TEST(Rcc, CompilesImpliedStylesAndNotAsWindresDoes) {
  platform_tests::ScratchDir dir;
  RccRun run = Compile(dir,
                       "#include <windows.h>\n"
                       "#define IDC_NAME 1000\n"
                       "7 DIALOG 1, 2, 100, 50\n"
                       "STYLE WS_POPUP | WS_SYSMENU\n"
                       "CAPTION \"Say \"\"hi\"\"\"\n"
                       "FONT 8, \"MS Sans Serif\"\n"
                       "BEGIN\n"
                       "  EDITTEXT IDC_NAME, 5, 5, 40, 12, ES_AUTOHSCROLL | NOT WS_TABSTOP\n"
                       "  LTEXT \"a\\tb\", -1, 5, 20, 40, 8\n"
                       "  AUTORADIOBUTTON \"r\", 1001, 5, 30, 40, 10, WS_GROUP\n"
                       "  CONTROL \"\", 1002, \"Static\", SS_BLACKFRAME, 1, 1, 9, (2 + 1) * 2, WS_EX_STATICEDGE\n"
                       "END\n"
                       "9 MENU BEGIN POPUP \"&File\" BEGIN MENUITEM \"E&xit\", 0x10 MENUITEM SEPARATOR END END\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // WS_POPUP | WS_SYSMENU | WS_CAPTION | DS_SETFONT
  EXPECT_NE(run.output.find("{7, \"Say \\\"hi\\\"\", 1, 2, 100, 50, 0x80C80040u, 0x00000000u, 8, \"MS Sans Serif\""),
            std::string::npos)
      << run.output;
  // WS_CHILD | WS_VISIBLE | ES_LEFT | WS_BORDER | ES_AUTOHSCROLL, the tab stop removed
  EXPECT_NE(run.output.find("{\"EDIT\", \"\", 1000, 5, 5, 40, 12, 0x50800080u, 0x00000000u}"), std::string::npos);
  // 0x50020000 is WS_CHILD | WS_VISIBLE | WS_GROUP, implied by LTEXT without any style given. The
  // script's \t becomes a real tab, which is written out as the octal escape \011.
  EXPECT_NE(run.output.find("{\"STATIC\", \"a\\011b\", -1, 5, 20, 40, 8, 0x50020000u, 0x00000000u}"),
            std::string::npos);
  // With a style, AUTORADIOBUTTON's base has no tab stop.
  EXPECT_NE(run.output.find("{\"BUTTON\", \"r\", 1001, 5, 30, 40, 10, 0x50020009u, 0x00000000u}"), std::string::npos);
  // The height (2 + 1) * 2 must come out as 6, so parentheses bind before the product. The style
  // is WS_CHILD | WS_VISIBLE with SS_BLACKFRAME (7), and the class name is turned to upper case.
  EXPECT_NE(run.output.find("{\"STATIC\", \"\", 1002, 1, 1, 9, 6, 0x50000007u, 0x00020000u}"), std::string::npos);
  EXPECT_NE(run.output.find("{\"E&xit\", 16, false, false, nullptr, 0}"), std::string::npos);
  EXPECT_NE(run.output.find("{nullptr, 0, false, true, nullptr, 0}"), std::string::npos);
  // A popup has no command, hence id 0; it points to an array of its own with 2 entries, the Exit
  // item and the separator.
  EXPECT_NE(run.output.find("{\"&File\", 0, true, false, kMenu9_0, 2}"), std::string::npos);
}

// The version record and the manifest are Windows' alone: the tables are the same without them.
TEST(Rcc, SkipsTheVersionRecordAndTheManifest) {
  platform_tests::ScratchDir dir;
  const std::string menu = "9 MENU BEGIN POPUP \"&File\" BEGIN MENUITEM \"E&xit\", 0x10 END END\n";
  RccRun plain = Compile(dir, menu);
  ASSERT_EQ(plain.exitCode, 0) << plain.errors;
  RccRun both = Compile(dir,
                        "#define VERSION_TEXT \"1.2.3\"\n"
                        "1 VERSIONINFO\n"
                        "FILEVERSION 1, 2, 3, 0\n"
                        "FILEFLAGSMASK 0x3fL\n"
                        "BEGIN\n"
                        "  BLOCK \"StringFileInfo\"\n"
                        "  BEGIN\n"
                        "    BLOCK \"040904b0\" { VALUE \"FileVersion\", VERSION_TEXT }\n"
                        "  END\n"
                        "  BLOCK \"VarFileInfo\" BEGIN VALUE \"Translation\", 0x409, 1200 END\n"
                        "END\n"
                        "1 24 \"app.manifest\"\n" +
                            menu);
  ASSERT_EQ(both.exitCode, 0) << both.errors;
  EXPECT_EQ(both.output, plain.output);
}

struct BadScript {
  const char* name;
  const char* script;
  int line;
  const char* message;  // a part of the error text
};

class RccRejects : public ::testing::TestWithParam<BadScript> {};

TEST_P(RccRejects, WithFileLineAndReason) {
  const BadScript& bad = GetParam();
  platform_tests::ScratchDir dir;
  RccRun run = Compile(dir, bad.script);
  // Exactly 1, because a crash or timeout gives -1 and must not pass as a rejection.
  EXPECT_EQ(run.exitCode, 1);
  const std::string where = dir / "test.rc" + ":" + std::to_string(bad.line) + ": error: ";
  EXPECT_NE(run.errors.find(where), std::string::npos) << "expected \"" << where << "\" in: " << run.errors;
  EXPECT_NE(run.errors.find(bad.message), std::string::npos) << run.errors;
  EXPECT_TRUE(run.output.empty()) << "no output on error";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RccRejects,
    ::testing::Values(
        BadScript{"MissingComma",
                  "#include <windows.h>\n1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"x\" 5, 1, 1, 1, 1\nEND\n", 4,
                  "expected ','"},
        BadScript{"UndefinedName",
                  "#include <windows.h>\n\n1 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_NOSUCH\nBEGIN\nEND\n", 4,
                  "'WS_NOSUCH' is not defined"},
        BadScript{"UnclosedString", "1 MENU\nBEGIN\n  MENUITEM \"Open, 5\nEND\n", 3, "string not closed"},
        BadScript{"UnclosedMenu", "1 MENU\nBEGIN\n  MENUITEM \"Open\", 5\n", 3, "menu not closed"},
        BadScript{"UnsupportedStatement",
                  "#include <windows.h>\n1 DIALOG 0, 0, 10, 10\nBEGIN\n  LISTBOX 5, 1, 1, 1, 1\nEND\n", 4,
                  "not a supported control statement"},
        BadScript{"NamedResource", "// a comment\nTRAYMENU MENU\nBEGIN\nEND\n", 2, "resources must be named by number"},
        BadScript{"MissingIcon", "\n\n5 ICON \"nowhere.ico\"\n", 3, "cannot find 'nowhere.ico'"},
        BadScript{"MissingInclude", "/* one\n   two */\n#include \"absent.h\"\n", 3, "cannot find 'absent.h'"},
        BadScript{"DefaultStyleNeedsWindowsH",
                  "1 DIALOG 0, 0, 10, 10\nSTYLE 0x80000000\nBEGIN\n  EDITTEXT 5, 1, 1, 1, 1\nEND\n", 4,
                  "needs WS_CHILD"},
        BadScript{"Redefinition", "#define A 1\n#define A 2\n", 2, "'A' redefined"},
        BadScript{"DuplicateDialog",
                  "#include <windows.h>\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n", 5,
                  "dialog 1 defined twice"},
        BadScript{"UnclosedVersionInfo", "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n  BLOCK \"x\"\n  BEGIN\n", 1,
                  "VERSIONINFO not closed"}),
    test_support::CaseName());

}  // namespace
