// The real executable against a real Dovecot: new mail is what the messages' unique ids were not before,
// across restarts, named by its sender and subject; renumbered ids are a new baseline; the mailbox is
// never changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/desktop.h"
#include "support/dovecot.h"
#include "support/notification_server.h"
#include "support/program_process.h"
#include "support/sni_watcher.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

// The new message: its sender and subject in encoded words of two charsets.
const char kNewMessage[] =
    "From: =?UTF-8?B?Wm/DqyBFeGFtcGxl?= <zoe@example.com>\r\n"
    "To: bob@example.com\r\n"
    "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
    "\r\n"
    "Hello.\r\n";
const char kNewLine[] = "Zo\xC3\xAB Example: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";

// Puts a message in the Maildir as a delivery does, owned as the others are.
void Deliver(const Dovecot& server, const std::string& name, const std::string& bytes) {
  std::string maildir = server.Maildir("bob");
  struct stat owner;
  ASSERT_EQ(stat(maildir.c_str(), &owner), 0);
  std::string path = maildir + "/new/" + name;
  WriteFileBytes(path, bytes);
  ASSERT_EQ(chown(path.c_str(), owner.st_uid, owner.st_gid), 0);
}

// Every message file of the Maildir, in new/ and cur/.
std::vector<std::string> MessageFiles(const Dovecot& server) {
  std::vector<std::string> files;
  for (const char* sub : {"/new", "/cur"})
    for (const auto& entry : fs::directory_iterator(server.Maildir("bob") + sub)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Removes the message whose file name begins with base, as a client's DELE and QUIT would.
void DeleteMessage(const Dovecot& server, const std::string& base) {
  for (const std::string& file : MessageFiles(server))
    if (fs::path(file).filename().string().rfind(base, 0) == 0) fs::remove(file);
}

// The mailbox as the program must leave it: the same messages, none of them marked seen.
void ExpectMailboxUntouched(const Dovecot& server, size_t messages, const std::string& log) {
  std::vector<std::string> files = MessageFiles(server);
  EXPECT_EQ(files.size(), messages);
  for (const std::string& file : files) {
    std::string name = fs::path(file).filename();
    size_t flags = name.find(":2,");
    EXPECT_TRUE(flags == std::string::npos || name.find('S', flags) == std::string::npos) << name;
  }
  for (const char* command : {"send RETR", "send DELE", "send RSET"}) EXPECT_EQ(log.find(command), std::string::npos);
}

class NewMailE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.Started(&why)) << why;
    store.PutAccount("127.0.0.1", server.Port());
    store.Put("Notify", "on");
    store.Put("WhenToNotify", "1");
  }

  // One headless run: its first check, then SIGTERM; returns its console lines and its log.
  std::vector<std::string> RunOnce(std::string* log) {
    ProgramProcess program(store);
    EXPECT_TRUE(WaitFor([&] { return program.Log().find("Disconnecting\n") != std::string::npos; }, 10000))
        << program.Log();
    program.WaitForLine("balloon: ", 300);
    program.Signal(SIGTERM);
    int status = program.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    *log = program.Log();
    return program.Lines();
  }

  static std::vector<std::string> Balloons(const std::vector<std::string>& lines) {
    std::vector<std::string> balloons;
    for (const std::string& line : lines)
      if (line.rfind("balloon: ", 0) == 0) balloons.push_back(line);
    return balloons;
  }

  static bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return platform_testing::PumpUntil(done, timeoutMs);
  }

  Dovecot server{{{"bob", "secret", 3}}};
  TempStore store;
};

// Clicks on the tray item start the checks, as a StatusNotifierItem host sends them.
TEST_F(NewMailE2e, OneDeletedAndOneDeliveredGiveOneNotificationNamingTheNewOne) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  SniWatcher watcher(desktop.BusAddress());
  ASSERT_TRUE(watcher.Start());
  NotificationServer notifications(desktop.BusAddress());
  ASSERT_TRUE(notifications.Start());
  ProgramProcess program(store, {desktop.Environment()});
  auto checks = [&] {
    std::string log = program.Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find("Disconnecting\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return checks() == 1; }, 10000)) << program.Log();
  // The first check ever is the baseline and judges by the count, as without ids.
  ASSERT_TRUE(WaitFor([&] { return notifications.Received().size() == 1; }, 5000));
  EXPECT_EQ(notifications.Received()[0].body.toStdString(), "3 new messages");

  DeleteMessage(server, "1700000000.tindrell-test.2");
  Deliver(server, "1700000100.tindrell-test.new", kNewMessage);
  ASSERT_TRUE(WaitFor([&] { return !watcher.Items().isEmpty(); }, 5000));
  ASSERT_TRUE(watcher.Click(watcher.Items().front(), "Activate"));
  ASSERT_TRUE(WaitFor([&] { return checks() == 2; }, 10000)) << program.Log();
  WaitFor([&] { return notifications.Received().size() > 2; }, 500);

  ASSERT_EQ(notifications.Received().size(), 2u) << "the count stayed 3, and one is new";
  EXPECT_EQ(notifications.Received()[1].body.toStdString(), kNewLine);
  std::string log = program.Log();
  EXPECT_NE(log.find("send TOP 3 0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("From: =?UTF-8"), std::string::npos) << "header lines stay out of the log";
  ExpectMailboxUntouched(server, 3, log);
  program.Signal(SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return !program.Running(); }, 5000));
}

TEST_F(NewMailE2e, ARestartAnnouncesNothingThatWasThereBeforeAndNamesWhatCameSince) {
  std::string log;
  EXPECT_EQ(Balloons(RunOnce(&log)), std::vector<std::string>{"balloon: Tindrell: 3 new messages"});
  std::string ids = store.StateHome() + "/Tindrell/message-ids-1";
  struct stat info;
  ASSERT_EQ(stat(ids.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(ids + ".new"));

  EXPECT_TRUE(Balloons(RunOnce(&log)).empty()) << "the same three messages after a restart";
  EXPECT_NE(log.find("send UIDL 3\r\n"), std::string::npos) << "nothing changed: one id asked for";
  EXPECT_EQ(log.find("send UIDL\r\n"), std::string::npos) << log;

  Deliver(server, "1700000100.tindrell-test.new", kNewMessage);
  EXPECT_EQ(Balloons(RunOnce(&log)), std::vector<std::string>{std::string("balloon: Tindrell: ") + kNewLine});
  ExpectMailboxUntouched(server, 4, log);
}

TEST_F(NewMailE2e, RenumberedIdsAreOneLogLineAndNoBurst) {
  std::string log;
  RunOnce(&log);
  // Dovecot forgets the ids it gave: every message gets a new one.
  server.ForgetUids("bob");

  EXPECT_TRUE(Balloons(RunOnce(&log)).empty());
  size_t first = log.find("message ids changed at once");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("message ids changed at once", first + 1), std::string::npos) << "one line";
  EXPECT_EQ(log.find("send TOP"), std::string::npos);

  EXPECT_TRUE(Balloons(RunOnce(&log)).empty()) << "the new ids are the baseline";
  ExpectMailboxUntouched(server, 3, log);
}

}  // namespace
