// The real program's command line: --help and --version answer and end; anything else is ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "support/case_name.h"
#include "support/program_process.h"

namespace {

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  const char* firstLine;  // the first line of standard output
  bool answers;           // ends at once with status 0; else runs as the watcher
};

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, HelpAndVersionAnswerAndEndAnythingElseIsIgnored) {
  const OptionCase& c = GetParam();
  TempStore store;
  ProgramEnv env;
  env.args = c.args;
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(c.firstLine)) << ::testing::PrintToString(program.Lines());
  EXPECT_EQ(program.Lines().front(), c.firstLine);
  if (!c.answers) {
    EXPECT_TRUE(program.Running());
    program.Signal(SIGTERM);
  }
  const int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing of a start: no store written.
  if (c.answers) {
    EXPECT_EQ(store.Get("Port"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(OptionCase{"Version", {"--version"}, "tindrell 1.0.0", true},
                      OptionCase{"Help", {"--help"}, "Usage: tindrell [--help | --version]", true},
                      OptionCase{"HelpAfterAnother", {"-x", "--help"}, "Usage: tindrell [--help | --version]", true},
                      OptionCase{"Unknown", {"--check-now"}, "tray: 10002 Tindrell", false},
                      OptionCase{"Word", {"mail.example.org"}, "tray: 10002 Tindrell", false}),
    test_support::CaseName());

// A text's closing line end leaves no blank at the end of its console line.
TEST(ConsoleLines, EndWithoutATrailingBlank) {
  TempStore store;
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");
  store.Put("ErrorMessages", "on");
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("box: Tindrell: Error:  Failed connect. WSA Error: 10061"));
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  Failed connect. WSA Error: 10061"));
  for (const std::string& line : program.Lines()) EXPECT_NE(line.back(), ' ') << "[" << line << "]";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

}  // namespace
