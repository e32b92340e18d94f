// The registry on its directory tree: layout, permissions, atomic replacement, refused paths,
// hostile files in the store, stray temporary files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/case_name.h"
#include "support/hostile_files.h"
#include "support/temp_store.h"
#include "testing.h"
#include "win32.h"

namespace {

// Goes through the whole create, set and close sequence. The ASSERT only leaves this helper, so
// the calling test runs on after a failed creation, though marked failed. The result of the write
// itself is not looked at; TrySet is the variant that returns it.
void Set(const char* key, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key, &k), ERROR_SUCCESS);
  // The length given is 0, yet the tests expect the whole text back, so the length has to come
  // from the terminating zero.
  RegSetValueA(k, nullptr, REG_SZ, text, 0);
  RegCloseKey(k);
}

// Opens the key with RegCreateKeyA, so asking for a key also creates it. The two markers keep a
// key that cannot be opened and a value that cannot be read apart from a value that is empty.
std::string Query(const char* key) {
  HKEY k = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, key, &k) != ERROR_SUCCESS) return "<no key>";
  char data[2048];
  // In and out: the buffer's capacity goes in, the bytes the value needs come out.
  LONG size = sizeof data;
  LONG result = RegQueryValueA(k, nullptr, data, &size);
  RegCloseKey(k);
  return result == ERROR_SUCCESS ? std::string(data) : "<error>";
}

TEST(Registry, DefaultValueIsTheFileAtWithTheTextBytesOnly) {
  TempStore store;
  Set("Tindrell\\POPAddress", "pop.example.com");
  // The file holds the 15 characters and no terminating zero, although sizes told by the registry
  // calls count one.
  EXPECT_EQ(ReadFileBytes(store.ValuePath("POPAddress")), "pop.example.com");
  EXPECT_EQ(Query("Tindrell\\POPAddress"), "pop.example.com");
  struct stat file, dir;
  ASSERT_EQ(stat(store.ValuePath("POPAddress").c_str(), &file), 0);
  ASSERT_EQ(stat(std::filesystem::path(store.ValuePath("POPAddress")).parent_path().c_str(), &dir), 0);
  // The mask drops the file type bits. The folder needs the owner's execute bit as well, or
  // nothing inside it could be opened.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// The user's classes key is the same tree as HKEY_CLASSES_ROOT; there is no machine-wide one; a
// default value never set is not found by RegQueryValueExA, as on Windows.
TEST(Registry, TheUsersClassesAreTheStoreAndTheMachinesAreNeverFound) {
  TempStore store;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Classes\\Tindrell\\User", &k), ERROR_SUCCESS);
  // The key exists now but has no default value. RegQueryValueExA reports that as not found, where
  // RegQueryValueA succeeds with an empty text.
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegSetValueA(k, nullptr, REG_SZ, "bob", 0);
  DWORD size = 0;
  DWORD type = 0;
  // With no data buffer the call only tells the type and the size: 3 characters of "bob" and the
  // terminating zero make 4, while the file has 3 bytes.
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4u);
  RegCloseKey(k);
  EXPECT_EQ(ReadFileBytes(store.ValuePath("User")), "bob");
  EXPECT_EQ(Query("Tindrell\\User"), "bob");
  // The same path has just been written for the user, so a success here would mean that the
  // machine's root falls through to the user's tree.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Tindrell\\User", 0, KEY_QUERY_VALUE, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_NE(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Other", &k), ERROR_SUCCESS) << "only the classes";
}

// The Run key is the user's autostart folder: a value written is an entry that starts the
// program, deleted it is gone.
TEST(Registry, TheUsersRunValueIsTheirAutostartEntry) {
  TempStore store;
  HKEY run = nullptr;
  const char* runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, runKey, &run), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(run, "Tindrell", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  const char command[] = "\"/opt/Mail Tools/tindrell\"";
  // sizeof counts the terminating zero, as REG_SZ data should. The zero must not reach the entry:
  // the check below wants the line to end right after the closing quote.
  ASSERT_EQ(RegSetValueExA(run, "Tindrell", 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command),
            ERROR_SUCCESS);
  const std::string entry = store.ConfigHome() + "/autostart/tindrell.desktop";
  // The line breaks on both sides pin a whole line. The quotes have to survive, since the path has
  // a space in it and would otherwise split into two arguments.
  EXPECT_NE(ReadFileBytes(entry).find("\nExec=\"/opt/Mail Tools/tindrell\"\n"), std::string::npos)
      << ReadFileBytes(entry);
  EXPECT_EQ(RegQueryValueExA(run, "Tindrell", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(run, "Tindrell"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Deleting twice is told apart from deleting once: the second call finds no entry.
  EXPECT_EQ(RegDeleteValueA(run, "Tindrell"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(run), ERROR_SUCCESS);
}

TEST(Registry, NeverWrittenValueReadsEmptyAndSmallBuffersAreRefused) {
  TempStore store;
  // Query creates the key but no value, and reading that is a success with an empty text, not
  // "<error>".
  EXPECT_EQ(Query("Tindrell\\Fresh"), "");
  Set("Tindrell\\Long", "0123456789");
  HKEY k = nullptr;
  RegCreateKeyA(HKEY_CLASSES_ROOT, "Tindrell\\Long", &k);
  char small[4];
  LONG size = sizeof small;
  EXPECT_EQ(RegQueryValueA(k, nullptr, small, &size), ERROR_MORE_DATA);
  // The needed size replaces the 4 that went in: 10 digits and the terminating zero make 11, so a
  // caller can retry with a large enough buffer.
  EXPECT_EQ(size, 11);
  RegCloseKey(k);
}

TEST(Registry, SubKeysThatWouldLeaveTheTreeAreRefused) {
  TempStore store;
  // Three ways out: parent steps between backslashes, a slash that is a plain character to the
  // registry but a separator on disk, and a name that stands for the folder itself.
  for (const char* bad : {"Tindrell\\..\\..\\x", "Tindrell\\a/b", "."}) {
    HKEY k = nullptr;
    EXPECT_NE(RegCreateKeyA(HKEY_CLASSES_ROOT, bad, &k), ERROR_SUCCESS) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(store.ConfigHome() + "/Tindrell/x"));
}

TEST(Registry, AWriteInterruptedBeforeItsRenameLeavesTheOldValueWhole) {
  TempStore store;
  Set("Tindrell\\User", "old value");
  // The write is cut off in a child process, so the hook and the sudden exit leave the test
  // process alone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit runs no destructors, so the child's copy of the store object does not clean up the
    // folder the parent still uses.
    platform_testing::SetRegistryWriteHook([] { _exit(9); });
    Set("Tindrell\\User", "a new value that never lands");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 9 proves that the hook ran and ended the write; 0 would mean the write went through without
  // reaching it.
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(store.Get("User"), "old value");
  EXPECT_EQ(Query("Tindrell\\User"), "old value");
  Set("Tindrell\\User", "next");
  EXPECT_EQ(Query("Tindrell\\User"), "next");
}

TEST(Registry, AStoreThatCannotBeWrittenLosesTheWriteWithoutHarm) {
  TempStore store;
  Set("Tindrell\\Port", "110");
  std::string dir = std::filesystem::path(store.ValuePath("Port")).parent_path().string();
  // Replacing a value creates a new file in the key's folder and renames it, which needs write
  // permission on the folder, not on the old file.
  chmod(dir.c_str(), 0500);
  HKEY k = nullptr;
  RegCreateKeyA(HKEY_CLASSES_ROOT, "Tindrell\\Port", &k);
  LONG result = RegSetValueA(k, nullptr, REG_SZ, "995", 3);
  RegCloseKey(k);
  // Restored before the checks, so that a failing one cannot leave a folder that resists removal.
  chmod(dir.c_str(), 0700);
  // Root is not held back by permission bits, so there the write lands and 995 is read back; for
  // other users 110 must remain.
  if (geteuid() != 0) {
    EXPECT_NE(result, ERROR_SUCCESS);
  }
  EXPECT_EQ(Query("Tindrell\\Port"), geteuid() == 0 ? "995" : "110");
}

// Returns the first failure, whether from opening the key or from writing, so that tests can
// expect a refusal at either step.
LONG TrySet(const char* key, const char* text) {
  HKEY k = nullptr;
  LONG result = RegCreateKeyA(HKEY_CLASSES_ROOT, key, &k);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueA(k, nullptr, REG_SZ, text, 0);
  RegCloseKey(k);
  return result;
}

// Both ways a value is read: through its own key, and as a sub-key of its parent.
std::vector<LONG> TryQueries(const char* parent, const char* name, std::string* text) {
  std::vector<LONG> results;
  char data[2048];
  std::string path = std::string(parent) + "\\" + name;
  for (bool ownKey : {true, false}) {
    HKEY k = nullptr;
    LONG result = RegCreateKeyA(HKEY_CLASSES_ROOT, ownKey ? path.c_str() : parent, &k);
    // Set anew in each round, because the query overwrites it with the value's size.
    LONG size = sizeof data;
    // A failed opening counts as the result of the read: a hostile folder may be refused here
    // already, before there is a value to ask for.
    if (result == ERROR_SUCCESS) result = RegQueryValueA(k, ownKey ? nullptr : name, data, &size);
    if (k) RegCloseKey(k);
    if (result == ERROR_SUCCESS) *text = data;
    results.push_back(result);
  }
  return results;
}

// A high-water mark that never falls, in kilobytes on Linux. The difference of two readings
// therefore shows a large buffer even if it was freed in between.
long PeakKilobytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class HostileValueTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileValueTest, ReadsAsUnreadableAtOnceAndAWriteNeverReachesElsewhere) {
  TempStore store;
  TempDir elsewhere;
  std::string keyFolder = std::filesystem::path(store.ValuePath("Probe")).parent_path().string();
  MakeHostile(GetParam().kind, keyFolder, elsewhere.Path());
  // Taken after the hostile file is in place, so whatever that put in the other folder belongs to
  // the expected state.
  std::string before = Snapshot(elsewhere.Path());

  long peak = PeakKilobytes();
  auto start = std::chrono::steady_clock::now();
  std::string text = "<not read>";
  for (LONG result : TryQueries("Tindrell", "Probe", &text)) EXPECT_NE(result, ERROR_SUCCESS) << text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_LT(PeakKilobytes() - peak, 16 * 1024) << "read far more than a value's 2048 bytes";

  // A write replaces what stands as the value, a link included; it never goes through a link.
  bool lands = GetParam().kind != Hostile::kDirectory && GetParam().kind != Hostile::kFolderLink;
  // Compared both ways: the kinds that cannot be replaced must report an error, not just fail to
  // store the text.
  EXPECT_EQ(TrySet("Tindrell\\Probe", "off") == ERROR_SUCCESS, lands);
  if (lands) {
    for (LONG result : TryQueries("Tindrell", "Probe", &text)) EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(text, "off");
  }
  EXPECT_EQ(Snapshot(elsewhere.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Store, HostileValueTest, testing::ValuesIn(HostileCases()), test_support::CaseName());

// The size a value needs is told from the file, saturated at the largest LONG, and nothing is read.
TEST(Registry, AHugeValueTellsItsSizeWithoutBeingRead) {
  TempStore store;
  Set("Tindrell\\Huge", "");
  // 1 GiB is 1073741824 bytes and needs one more for the terminating zero. 5 GiB does not fit a
  // 32-bit LONG, so the answer stops at 0x7fffffff instead of wrapping.
  for (auto [bytes, needed] : {std::pair<uintmax_t, LONG>{1ull << 30, (1 << 30) + 1}, {5ull << 30, 0x7fffffff}}) {
    // Growing a file this way writes no data, so the test stays quick.
    std::filesystem::resize_file(store.ValuePath("Huge"), bytes);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Tindrell\\Huge", &k), ERROR_SUCCESS);
    LONG size = 0;
    EXPECT_EQ(RegQueryValueA(k, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, needed);
    char small[16];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueA(k, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    RegCloseKey(k);
  }
}

// A whole program key that links elsewhere: nothing of it is read or written, and no key below it.
TEST(Registry, AProgramKeyLinkedElsewhereIsNeitherReadNorWritten) {
  TempStore store;
  TempDir elsewhere;
  std::string programKey = store.ConfigHome() + "/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell";
  MakeHostile(Hostile::kFolderLink, programKey, elsewhere.Path());
  std::filesystem::create_directories(elsewhere.Path() + "/key/Port");
  // A readable value behind the link: a read that followed it would succeed with 995 instead of
  // failing.
  WriteFileBytes(elsewhere.Path() + "/key/Port/@", "995");
  std::string before = Snapshot(elsewhere.Path());
  std::string text;
  for (LONG result : TryQueries("Tindrell", "Port", &text)) EXPECT_NE(result, ERROR_SUCCESS) << text;
  EXPECT_NE(TrySet("Tindrell\\Port", "110"), ERROR_SUCCESS);
  // Port exists behind the link and Fresh does not, so both overwriting and creating through the
  // link are covered.
  EXPECT_NE(TrySet("Tindrell\\Fresh", "new"), ERROR_SUCCESS);
  EXPECT_EQ(Snapshot(elsewhere.Path()), before);
}

// Temporary files of writes killed before their rename: the key's next write removes those older
// than a minute; a younger one may be a write in progress, and other keys' are theirs to clean.
TEST(Registry, AWriteRemovesItsKeysTemporaryFilesOlderThanAMinute) {
  TempStore store;
  Set("Tindrell\\User", "old");
  Set("Tindrell\\Port", "110");
  std::string user = std::filesystem::path(store.ValuePath("User")).parent_path().string();
  std::string port = std::filesystem::path(store.ValuePath("Port")).parent_path().string();
  auto now = std::filesystem::file_time_type::clock::now();
  // Two files are past the minute, one is within it, and the last is old enough but lies in the
  // folder of a key that is not written.
  for (auto [file, age] : {std::pair<std::string, int>{user + "/@.tmp.AAAAAA", 120},
                           {user + "/@.tmp.BBBBBB", 61},
                           {user + "/@.tmp.CCCCCC", 20},
                           {port + "/@.tmp.DDDDDD", 120}}) {
    WriteFileBytes(file, "torn");
    // Writing the file stamps it with the present time, so its age has to be set afterwards.
    std::filesystem::last_write_time(file, now - std::chrono::seconds(age));
  }
  Set("Tindrell\\User", "new");
  EXPECT_EQ(store.Get("User"), "new");
  EXPECT_FALSE(std::filesystem::exists(user + "/@.tmp.AAAAAA"));
  EXPECT_FALSE(std::filesystem::exists(user + "/@.tmp.BBBBBB"));
  EXPECT_TRUE(std::filesystem::exists(user + "/@.tmp.CCCCCC"));
  EXPECT_TRUE(std::filesystem::exists(port + "/@.tmp.DDDDDD"));
}

}  // namespace
