// The real executable's balloons as desktop notifications on a private session bus: one per check
// whose rule fires, each replacing the one before; its default action runs the program; in console
// mode also the balloon line; without a bus the check completes all the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/case_name.h"
#include "support/desktop.h"
#include "support/notification_server.h"
#include "support/pop3_server.h"
#include "support/program_process.h"
#include "support/sni_watcher.h"
#include "testing.h"

namespace {

using test_support::GoodScript;
using test_support::Pop3Server;

// The store for a check against the server, the balloon on, and a program that leaves a marker.
std::string Prepare(TempStore& store, const Pop3Server& server, const TempDir& folder, int when) {
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", std::to_string(server.Port()));
  store.Put("Logging", "on");
  store.Put("Notify", "on");
  store.Put("WhenToNotify", std::to_string(when));
  std::string marker = folder.Path() + "/ran";
  std::string script = folder.Path() + "/program.sh";
  WriteFileBytes(script, "#!/bin/sh\necho ran > '" + marker + "'\n");
  chmod(script.c_str(), 0755);
  store.Put("ProgramFile", script);
  return marker;
}

void ExpectExitsOnSigterm(ProgramProcess& program) {
  program.Signal(SIGTERM);
  // The program may be waiting on a call to our bus peers as the signal comes: keep answering.
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return !program.Running(); }, 5000));
  int status = program.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct SequenceCase {
  const char* name;
  int when;
  std::vector<int> counts;
  std::vector<std::string> texts;  // the notifications, in order
};

class BalloonNotifications : public ::testing::TestWithParam<SequenceCase> {};

// Checks after the first come from clicks on the tray item, as a StatusNotifierItem host sends them.
TEST_P(BalloonNotifications, OnePerFiringCheckReplacedAndItsDefaultActionRunsTheProgram) {
  const SequenceCase& c = GetParam();
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  SniWatcher watcher(desktop.BusAddress());
  ASSERT_TRUE(watcher.Start());
  NotificationServer notifications(desktop.BusAddress());
  ASSERT_TRUE(notifications.Start());
  Pop3Server server(GoodScript(c.counts[0]));
  TempStore store;
  TempDir folder;
  std::string marker = Prepare(store, server, folder, c.when);
  ProgramProcess program(store, {desktop.Environment()});

  for (size_t i = 0; i < c.counts.size(); ++i) {
    SCOPED_TRACE("check " + std::to_string(i) + " count " + std::to_string(c.counts[i]));
    if (i > 0) {
      server.UseScript(GoodScript(c.counts[i]));
      ASSERT_TRUE(platform_testing::PumpUntil([&] { return !watcher.Items().isEmpty(); }, 5000));
      ASSERT_TRUE(watcher.Click(watcher.Items().front(), "Activate"));
    }
    // The session ends with QUIT's reply, sent after the count was shown.
    ASSERT_TRUE(platform_testing::PumpUntil([&] { return server.ClosedByServer() == static_cast<int>(i) + 1; }, 5000))
        << program.Log();
  }
  platform_testing::PumpUntil([&] { return notifications.Received().size() > c.texts.size(); }, 300);
  const auto& received = notifications.Received();
  ASSERT_EQ(received.size(), c.texts.size());
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("notification " + std::to_string(i));
    EXPECT_EQ(received[i].summary, "Tindrell");
    EXPECT_EQ(received[i].body.toStdString(), c.texts[i]);
    EXPECT_EQ(received[i].appName, "tindrell");
    EXPECT_TRUE(received[i].actions.contains("default"));
    EXPECT_EQ(received[i].replacesId, i == 0 ? 0u : received[0].id) << "replaced, not piled up";
    ASSERT_FALSE(received[i].image.isNull()) << "the face as its icon";
    EXPECT_TRUE(IsYellow(received[i].image.pixel(received[i].image.width() / 2, received[i].image.height() / 4)));
  }

  EXPECT_FALSE(std::filesystem::exists(marker));
  notifications.InvokeAction(received.back().id, "default");
  EXPECT_TRUE(platform_testing::PumpUntil([&] { return std::filesystem::exists(marker); }, 5000)) << program.Log();
  EXPECT_NE(program.Log().find("NIN_BALLOONUSERCLICK\n"), std::string::npos);
  ExpectExitsOnSigterm(program);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BalloonNotifications,
    ::testing::Values(
        SequenceCase{"WhenNewMail", 1, {1, 1, 3, 2, 3}, {"1 new message", "2 new messages", "1 new message"}},
        SequenceCase{"WhenMail", 0, {2, 0, 1}, {"2 messages waiting", "1 message waiting"}}),
    test_support::CaseName());

struct ConsoleCase {
  const char* name;
  bool bus;
};

class BalloonInConsole : public ::testing::TestWithParam<ConsoleCase> {};

// Headless: the console stands in for the tray and prints the balloon; the notification goes
// out all the same where a bus is, and where none is the check completes.
TEST_P(BalloonInConsole, PrintsTheBalloonLineAndTheCheckCompletes) {
  Desktop desktop(Desktop::kNoTray);
  ASSERT_TRUE(desktop.Ready());
  NotificationServer notifications(desktop.BusAddress());
  ASSERT_TRUE(notifications.Start());
  Pop3Server server(GoodScript(3));
  TempStore store;
  TempDir folder;
  Prepare(store, server, folder, 1);
  TempDir noBus;
  std::string address = GetParam().bus ? desktop.BusAddress() : "unix:path=" + noBus.Path() + "/no-bus";
  ProgramProcess program(store, {{{"DBUS_SESSION_BUS_ADDRESS", address}}, {"XDG_RUNTIME_DIR"}});

  ASSERT_TRUE(program.WaitForLine("messages waiting")) << program.Log();
  ASSERT_TRUE(program.WaitForLine("balloon: ")) << program.Log();
  EXPECT_EQ(program.Lines().back(), "balloon: Tindrell: 3 new messages");
  ASSERT_TRUE(platform_testing::PumpUntil([&] { return server.ClosedByServer() == 1; }, 5000)) << program.Log();
  EXPECT_NE(program.Log().find("send QUIT"), std::string::npos);
  size_t expected = GetParam().bus ? 1 : 0;
  platform_testing::PumpUntil([&] { return notifications.Received().size() > expected; }, expected ? 2000 : 300);
  EXPECT_EQ(notifications.Received().size(), expected);
  ExpectExitsOnSigterm(program);
}

INSTANTIATE_TEST_SUITE_P(Buses, BalloonInConsole,
                         ::testing::Values(ConsoleCase{"WithABus", true}, ConsoleCase{"WithoutABus", false}),
                         test_support::CaseName());

}  // namespace
