// ShellExecuteA: programs started directly with their arguments and directory, everything else through
// the desktop's opener, and the shell's error codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <thread>

#include "child_processes.h"
#include "scratch_dir.h"
#include "support/case_name.h"
#include "win32.h"
#include "without_file_override.h"

namespace platform_tests {
namespace {

// Upper limit for one polling wait. A passing test leaves as soon as its condition holds, so a
// generous bound costs time only on failure.
constexpr auto kWaitBound = std::chrono::seconds(5);

// Waits (bounded) for the file, and for the text when given, since a writer may not be done yet.
std::optional<std::string> WaitForFile(const std::string& path, const std::string& text = "") {
  auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (std::chrono::steady_clock::now() < deadline) {
    // Existence is tested separately because ReadFileText also gives an empty string for a file it
    // cannot open, which would look the same as an empty file.
    if (access(path.c_str(), F_OK) == 0) {
      std::string content = ReadFileText(path);
      if (content.find(text) != std::string::npos) return content;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// ShellExecuteA returns a number dressed as a handle: above 32 means success, anything else is an
// error code.
intptr_t Code(HINSTANCE result) { return reinterpret_cast<intptr_t>(result); }

// Replaces "%D" by the scratch folder.
std::string InDir(const std::string& text, const std::string& dir) {
  std::string out = text;
  // The search resumes behind the inserted folder, so a "%D" inside dir itself is never expanded
  // again and the loop ends. With dir "/tmp/x", "%D/docs" becomes "/tmp/x/docs" and the next
  // search starts at index 6.
  for (size_t at = out.find("%D"); at != std::string::npos; at = out.find("%D", at + dir.size())) {
    out.replace(at, 2, dir);
  }
  return out;
}

// Changes the current directory for the scope. It belongs to the whole process, so relative paths
// in every thread are affected meanwhile.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    // An empty string records that the old directory is unknown; the destructor then leaves the
    // current one alone.
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = '\0';
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() {
    if (old_[0] != '\0') {
      EXPECT_EQ(chdir(old_), 0);
    }
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  char old_[PATH_MAX];
};

// Files every case may use, a fake opener that records what it was given, and PATH pointing at it.
class ShellExecuteTest : public testing::Test {
 protected:
  // The slash operator only joins strings, so just the first PATH entry lies in the scratch
  // folder. It comes before the system folders so that the fake xdg-open wins over an installed
  // one, while cp, mv and sleep are still found.
  ShellExecuteTest() : cwd_(dir_.Path()), path_("PATH", dir_ / "opener-bin:/usr/bin:/bin") {
    dir_.Write("docs/notes.txt", "notes\n");
    // The opener records its argument count and first argument. It writes to a temporary name and
    // renames it, so WaitForFile cannot see a half-written "opened".
    dir_.Write("opener-bin/xdg-open",
               "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" + (dir_ / "opened.tmp") + "\" && mv \"" +
                   (dir_ / "opened.tmp") + "\" \"" + (dir_ / "opened") + "\"\n",
               0755);
    std::filesystem::create_directories(dir_ / "empty-bin");
    std::filesystem::create_directories(dir_ / "work");
  }
  // This body runs before the members are destroyed, so the children are killed before their
  // folder is removed.
  ~ShellExecuteTest() override {
    // Nothing a case started may outlive it.
    for (pid_t child : ChildProcesses()) kill(child, SIGKILL);
  }

  // The order of these members matters. They are destroyed in reverse: PATH is restored, the old
  // current directory is entered again, and only then is the scratch folder deleted.
  ScratchDir dir_;
  ScopedCwd cwd_;
  ScopedEnv path_;
};

TEST_F(ShellExecuteTest, StartsProgramWithItsArgumentsInItsDirectory) {
  dir_.Write("bin/show args.sh",
             "#!/bin/sh\n"
             "{ printf '%s\\n' \"$0\" \"$@\"; pwd; } > report.tmp\n"
             "mv report.tmp report\n",
             0755);
  // The file is relative to the caller's directory, not to "work", and its space needs no quotes.
  // In the arguments, runs of spaces separate, quotes group, \" is a literal quote and "" is an
  // empty argument. $HOME and * must arrive unexpanded, which shows that no shell handled them.
  HINSTANCE result = ShellExecuteA(nullptr, nullptr, "bin/show args.sh",
                                   "one  \"two words\" say\\\"hi\\\" back\\slash \"\" $HOME *", "work", SW_SHOWNORMAL);
  EXPECT_GT(Code(result), 32);
  // The script writes to a relative path, so finding the report under "work" already proves the
  // starting directory.
  std::optional<std::string> report = WaitForFile(dir_ / "work/report");
  ASSERT_TRUE(report) << "the program did not run";
  EXPECT_EQ(*report, (dir_ / "bin/show args.sh") + "\none\ntwo words\nsay\"hi\"\nback\\slash\n\n$HOME\n*\n" +
                         (dir_ / "work") + "\n");
}

TEST_F(ShellExecuteTest, ProgramStartsWithCleanSignalState) {
  // What the caller ignores or blocks must not reach the program. cp copies its own status: no shell in between.
  struct sigaction ignore {
  }, oldPipe{};
  // Ignored signals and the blocked mask survive both fork and exec, unlike handlers, so the
  // launcher has to reset them for the child.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &oldMask);
  HINSTANCE result = ShellExecuteA(nullptr, nullptr, "cp", "/proc/self/status status", "work", SW_SHOWNORMAL);
  // Restored directly after the call, since a failing ASSERT below would leave the test early and
  // pass the altered state on to later tests.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  EXPECT_GT(Code(result), 32);
  // SigCgt follows SigBlk and SigIgn in the status file, so once it is there both lines needed
  // below are complete.
  std::optional<std::string> status = WaitForFile(dir_ / "work/status", "SigCgt:");
  ASSERT_TRUE(status) << "the program did not run";
  size_t masks = status->find("SigBlk:");
  unsigned long long blocked = 1, ignored = 1;
  ASSERT_NE(masks, std::string::npos);
  ASSERT_EQ(std::sscanf(status->c_str() + masks, "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2);
  EXPECT_EQ(blocked, 0u);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) {
    // Signal n is bit n - 1 of the mask: SIGTERM, 15, is bit 14, or 0x4000.
    EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " is ignored";
  }
}

TEST_F(ShellExecuteTest, ReturnsAtOnceAndReapsTheProgram) {
  // exec replaces the shell with sleep under the same process id, so the id written to the file is
  // the one to signal and no second process is left behind.
  dir_.Write("bin/linger", "#!/bin/sh\necho $$ > pid.tmp && mv pid.tmp pid\nexec sleep 30\n", 0755);
  auto start = std::chrono::steady_clock::now();
  EXPECT_GT(Code(ShellExecuteA(nullptr, "open", (dir_ / "bin/linger").c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
  // The program sleeps for 30 seconds, so returning within half a second shows that the call did
  // not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  std::optional<std::string> pid = WaitForFile(dir_ / "pid");
  ASSERT_TRUE(pid) << "the program did not run";
  // Exactly one child with the recorded id: the program was started directly, with no helper
  // process remaining beside it.
  ASSERT_EQ(ChildProcesses(), std::vector<pid_t>{static_cast<pid_t>(std::stoi(*pid))});
  kill(std::stoi(*pid), SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  // The test never waits for the child itself. An ended child stays in the process table until its
  // parent collects it, so the list empties only if the launcher's side does so.
  while (!ChildProcesses().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ChildProcesses().empty()) << "the ended program was left a zombie";
}

struct OpenCase {
  const char* name;
  const char* file;  // %D: the scratch folder, which is also the current directory
  const char* openerGets;
};
// Lets googletest print the case name instead of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base next to the fixture's.
class OpenerTest : public ShellExecuteTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenerTest, HandsTheFileToTheOpener) {
  const OpenCase& c = GetParam();
  std::string file = InDir(c.file, dir_.Path());
  // The arguments apply to programs only: the opener must still report a count of 1, with the
  // target as its single argument.
  EXPECT_GT(Code(ShellExecuteA(nullptr, nullptr, file.c_str(), "ignored", nullptr, SW_SHOWMAXIMIZED)), 32);
  std::optional<std::string> opened = WaitForFile(dir_ / "opened");
  ASSERT_TRUE(opened) << "the opener did not run";
  EXPECT_EQ(*opened, "1\n" + InDir(c.openerGets, dir_.Path()));
}

// A relative document reaches the opener as an absolute path, while links pass through unchanged,
// including characters such as & and $ that a shell would interpret.
INSTANTIATE_TEST_SUITE_P(Targets, OpenerTest,
                         testing::Values(OpenCase{"Document", "%D/docs/notes.txt", "%D/docs/notes.txt"},
                                         OpenCase{"RelativeDocument", "docs/notes.txt", "%D/docs/notes.txt"},
                                         OpenCase{"Folder", "%D/docs", "%D/docs"},
                                         OpenCase{"MailLink", "mailto:someone@example.com?subject=New%20mail",
                                                  "mailto:someone@example.com?subject=New%20mail"},
                                         OpenCase{"WebLink", "https://example.com/a?b=c&d=$HOME",
                                                  "https://example.com/a?b=c&d=$HOME"}),
                         test_support::CaseName());

struct FailureCase {
  const char* name;
  const char* file;       // %D as above; nullptr passes no file
  const char* directory;  // nullptr passes none
  const char* verb;
  bool opener;  // the fake opener is on PATH
  intptr_t code;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ShellExecuteTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReturnsTheShellsCode) {
  const FailureCase& c = GetParam();
  // Executable by its mode, but with neither a "#!" line nor a program header, so the system
  // cannot run it.
  dir_.Write("bin/garbage", "neither a script nor a program\n", 0755);
  std::optional<ScopedEnv> noOpener;
  // Overrides the fixture's PATH with a folder that has no xdg-open. As a local it is undone
  // first, giving the fixture's value back before the fixture restores the original.
  if (!c.opener) noOpener.emplace("PATH", dir_ / "empty-bin");
  // These strings have to outlive the call, which gets pointers into them. A null in the table is
  // passed on as null, so that it stays distinct from an empty name.
  std::string file = c.file != nullptr ? InDir(c.file, dir_.Path()) : "";
  std::string directory = c.directory != nullptr ? InDir(c.directory, dir_.Path()) : "";
  HINSTANCE result = ShellExecuteA(nullptr, c.verb, c.file != nullptr ? file.c_str() : nullptr, nullptr,
                                   c.directory != nullptr ? directory.c_str() : nullptr, SW_SHOWNORMAL);
  EXPECT_EQ(Code(result), c.code);
}

// In this table 2 stands for a missing name or file, 3 for a missing folder or an unusable working
// directory, 11 for a file that cannot be run, and 31 for no opener or an unknown verb.
// MissingDirectory names an existing document, so the working directory counts even when nothing
// is run in it.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    testing::Values(FailureCase{"EmptyName", "", nullptr, nullptr, true, 2},
                    FailureCase{"NoName", nullptr, nullptr, nullptr, true, 2},
                    FailureCase{"MissingFile", "%D/docs/missing.txt", nullptr, nullptr, true, 2},
                    FailureCase{"MissingBareName", "no-such-program-anywhere", nullptr, nullptr, true, 2},
                    FailureCase{"FileInMissingFolder", "%D/nowhere/notes.txt", nullptr, nullptr, true, 3},
                    FailureCase{"MissingDirectory", "%D/docs/notes.txt", "%D/nowhere", nullptr, true, 3},
                    FailureCase{"DirectoryIsAFile", "%D/docs/notes.txt", "%D/docs/notes.txt", nullptr, true, 3},
                    FailureCase{"DocumentWithoutOpener", "%D/docs/notes.txt", nullptr, nullptr, false, 31},
                    FailureCase{"LinkWithoutOpener", "https://example.com/", nullptr, nullptr, false, 31},
                    FailureCase{"UnknownVerb", "%D/docs/notes.txt", nullptr, "print", true, 31},
                    FailureCase{"NotAProgram", "%D/bin/garbage", nullptr, nullptr, true, 11}),
    test_support::CaseName());

struct DeniedCase {
  const char* name;
  mode_t mode;
};
void PrintTo(const DeniedCase& c, std::ostream* os) { *os << c.name; }

class DeniedTest : public ShellExecuteTest, public testing::WithParamInterface<DeniedCase> {};

TEST_P(DeniedTest, ReturnsAccessDenied) {
  // Write applies the mode with chmod, so the umask does not alter it.
  std::string file = dir_.Write("bin/locked", "#!/bin/sh\ntouch ran\n", GetParam().mode);
  // Not a code the test accepts, so it cannot pass unless the call really ran and stored its
  // result.
  intptr_t code = -1;
  auto call = [&] { code = Code(ShellExecuteA(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)); };
  // Root bypasses file permission checks, so the call has to run with that power given up or
  // nothing would be denied.
  if (geteuid() == 0) {
    ASSERT_TRUE(RunWithoutFileOverride(call)) << "cannot give up root's file override here";
  } else {
    call();
  }
  EXPECT_EQ(code, 5);
}

// With 0011 the owner has no execute bit though group and others do. The system applies the
// owner's bits to the owner, so checking for just any execute bit would give the wrong answer.
INSTANTIATE_TEST_SUITE_P(Files, DeniedTest,
                         testing::Values(DeniedCase{"ProgramExecutableOnlyByOthers", 0011},
                                         DeniedCase{"UnreadableDocument", 0000}),
                         test_support::CaseName());

}  // namespace
}  // namespace platform_tests
