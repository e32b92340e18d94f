// The registry on its directory tree: layout, permissions, atomic replacement, refused paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_store.h"
#include "testing.h"
#include "win32.h"

namespace {

void Set(const char* key, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key, &k), ERROR_SUCCESS);
  RegSetValueA(k, nullptr, REG_SZ, text, 0);
  RegCloseKey(k);
}

std::string Query(const char* key) {
  HKEY k = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, key, &k) != ERROR_SUCCESS) return "<no key>";
  char data[2048];
  LONG size = sizeof data;
  LONG result = RegQueryValueA(k, nullptr, data, &size);
  RegCloseKey(k);
  return result == ERROR_SUCCESS ? std::string(data) : "<error>";
}

TEST(Registry, DefaultValueIsTheFileAtWithTheTextBytesOnly) {
  TempStore store;
  Set("Tindrell\\POPAddress", "pop.example.com");
  EXPECT_EQ(ReadFileBytes(store.ValuePath("POPAddress")), "pop.example.com");
  EXPECT_EQ(Query("Tindrell\\POPAddress"), "pop.example.com");
  struct stat file, dir;
  ASSERT_EQ(stat(store.ValuePath("POPAddress").c_str(), &file), 0);
  ASSERT_EQ(stat(std::filesystem::path(store.ValuePath("POPAddress")).parent_path().c_str(), &dir), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

TEST(Registry, NeverWrittenValueReadsEmptyAndSmallBuffersAreRefused) {
  TempStore store;
  EXPECT_EQ(Query("Tindrell\\Fresh"), "");
  Set("Tindrell\\Long", "0123456789");
  HKEY k = nullptr;
  RegCreateKeyA(HKEY_CLASSES_ROOT, "Tindrell\\Long", &k);
  char small[4];
  LONG size = sizeof small;
  EXPECT_EQ(RegQueryValueA(k, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 11);
  RegCloseKey(k);
}

TEST(Registry, SubKeysThatWouldLeaveTheTreeAreRefused) {
  TempStore store;
  for (const char* bad : {"Tindrell\\..\\..\\x", "Tindrell\\a/b", "."}) {
    HKEY k = nullptr;
    EXPECT_NE(RegCreateKeyA(HKEY_CLASSES_ROOT, bad, &k), ERROR_SUCCESS) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(store.ConfigHome() + "/Tindrell/x"));
}

TEST(Registry, AWriteInterruptedBeforeItsRenameLeavesTheOldValueWhole) {
  TempStore store;
  Set("Tindrell\\User", "old value");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform_testing::SetRegistryWriteHook([] { _exit(9); });
    Set("Tindrell\\User", "a new value that never lands");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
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
  chmod(dir.c_str(), 0500);
  HKEY k = nullptr;
  RegCreateKeyA(HKEY_CLASSES_ROOT, "Tindrell\\Port", &k);
  LONG result = RegSetValueA(k, nullptr, REG_SZ, "995", 3);
  RegCloseKey(k);
  chmod(dir.c_str(), 0700);
  if (geteuid() != 0) {
    EXPECT_NE(result, ERROR_SUCCESS);
  }
  EXPECT_EQ(Query("Tindrell\\Port"), geteuid() == 0 ? "995" : "110");
}

}  // namespace
