// The real executable, headless, on an IMAP account at a real Dovecot: the unread count, the face following
// deliveries and reads elsewhere while it idles, a shutdown's BYE and the reconnect, new mail told by its UIDs
// with its sender and subject, and a mailbox it never changes.
#include "support/regex.h"
// (first, and kept apart from the others: see there)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/dovecot.h"
#include "support/program_process.h"
#include "support/test_certificates.h"

using test_support::ServerCertificate;

namespace {

// Another mail client of the same mailbox: one command, its answer up to the tagged line.
class OtherClient {
 public:
  explicit OtherClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<::sockaddr*>(&address), sizeof address) == 0) ReadUntil("* OK");
  }
  ~OtherClient() { ::close(fd_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  std::string Command(const std::string& command) {
    std::string tag = "t" + std::to_string(++tags_);
    std::string line = tag + " " + command + "\r\n";
    (void)!::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    return ReadUntil(tag + " ");
  }

 private:
  std::string ReadUntil(const std::string& start) {
    std::string got;
    for (;;) {
      size_t at = got.rfind("\r\n" + start) != std::string::npos ? got.rfind("\r\n" + start) + 2
                  : got.rfind(start, 0) == 0                      ? 0
                                                                  : std::string::npos;
      if (at != std::string::npos && got.find("\r\n", at) != std::string::npos) return got;
      pollfd p{fd_, POLLIN, 0};
      char buffer[4096];
      ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::recv(fd_, buffer, sizeof buffer, 0) : 0;
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  int fd_ = -1;
  int tags_ = 0;
};

class ImapE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.Started(&why)) << why;
    before = server.Flags("bob");
    store.PutAccount("127.0.0.1", server.Port());
    store.Put("Protocol", "1");
    store.Put("Interval", "60");  // no tick of the check timer comes during a test
  }
  // Waits for the count's line; the program's log for the failure.
  ::testing::AssertionResult Shows(ProgramProcess& program, int count, int timeoutMs = 10000) {
    std::string text = " - " + std::to_string(count) + (count == 1 ? " unread message" : " unread messages");
    if (program.WaitForLine(text, timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" within " << timeoutMs << " ms\n" << program.Log();
  }
  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Waits until the program's log holds what at least n times.
  static bool Logged(ProgramProcess& program, const std::string& what, size_t n = 1, int timeoutMs = 10000) {
    return WaitFor([&] { return Occurrences(program.Log(), what) >= n; }, timeoutMs);
  }
  // The program left every message's flags as they were, and never wrote a command that changes a mailbox.
  void ExpectMailboxUntouched(ProgramProcess& program, size_t delivered) {
    std::map<std::string, std::string> after = server.Flags("bob");
    EXPECT_EQ(after.size(), before.size() + delivered);
    for (const auto& [name, flags] : before) EXPECT_EQ(after[name], flags) << name;
    std::string log = program.Log();
    std::regex changing("send a[0-9]+ (UID )?(SELECT|STORE|EXPUNGE|COPY|FETCH|MOVE)\\b");
    // The one FETCH allowed: headers by BODY.PEEK, which sets no flag.
    std::regex peek("send a[0-9]+ UID FETCH [0-9,]+ \\(BODY\\.PEEK\\[HEADER\\.FIELDS \\(FROM SUBJECT\\)\\]\\)\r\n");
    EXPECT_FALSE(std::regex_search(std::regex_replace(log, peek, ""), changing)) << log;
  }

  Dovecot server{{{"bob", "secret", 3}}, "127.0.0.1", {}, DovecotProtocol::kImap};
  std::map<std::string, std::string> before;
  TempStore store;
};

TEST_F(ImapE2e, CountsTheUnreadAndIdles) {
  ProgramProcess program(store);
  ASSERT_TRUE(Shows(program, 3));
  std::regex result("tray: 10014 Tindrell - (1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9] (AM|PM) - 3 unread messages");
  EXPECT_TRUE(std::regex_match(program.Lines().back(), result)) << program.Lines().back();
  ASSERT_TRUE(Logged(program, "recv: + idling")) << program.Log();
  EXPECT_TRUE(program.Log().find("send a1 LOGIN\r\n") != std::string::npos) << program.Log();
  EXPECT_EQ(program.Log().find("secret"), std::string::npos);
  ExpectMailboxUntouched(program, 0);
}

TEST_F(ImapE2e, ADeliveryWhileIdlingChangesTheFaceWithinASecond) {
  ProgramProcess program(store);
  ASSERT_TRUE(Shows(program, 3));
  ASSERT_TRUE(Logged(program, "recv: + idling")) << program.Log();
  server.Deliver("bob", "fresh");
  EXPECT_TRUE(Shows(program, 4, 1000));
  ASSERT_TRUE(Logged(program, "recv: + idling", 2)) << "it idles again\n" << program.Log();
  server.Deliver("bob", "fresher");
  EXPECT_TRUE(Shows(program, 5, 1000));
  ExpectMailboxUntouched(program, 2);
}

TEST_F(ImapE2e, AMessageReadElsewhereLowersTheCountWithinASecond) {
  ProgramProcess program(store);
  ASSERT_TRUE(Shows(program, 3));
  ASSERT_TRUE(Logged(program, "recv: + idling")) << program.Log();
  OtherClient other(server.Port());
  ASSERT_NE(other.Command("LOGIN bob secret").find(" OK"), std::string::npos);
  ASSERT_NE(other.Command("SELECT INBOX").find(" OK"), std::string::npos);
  ASSERT_NE(other.Command("STORE 1 +FLAGS (\\Seen)").find(" OK"), std::string::npos);
  EXPECT_TRUE(Shows(program, 2, 1000));
  other.Command("LOGOUT");
}

TEST_F(ImapE2e, AShutdownsByeShowsTheErrorAndTheRestartedServerIsIdledOnAgain) {
  ProgramProcess program(store);
  ASSERT_TRUE(Shows(program, 3));
  ASSERT_TRUE(Logged(program, "recv: + idling")) << program.Log();
  server.Stop();
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  The server closed the connection. * BYE", 5000))
      << program.Log();
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  // The first reconnect comes 5 s after the drop.
  ASSERT_TRUE(Logged(program, "Reconnect in 5 s\n")) << program.Log();
  ASSERT_TRUE(Logged(program, "recv: + idling", 2, 15000)) << program.Log();
  EXPECT_TRUE(Shows(program, 3));
  server.Deliver("bob", "after the restart");
  // What this shows is the idling again; how soon a delivery shows is the test above's.
  EXPECT_TRUE(Shows(program, 4, 5000));
  ExpectMailboxUntouched(program, 1);
}

// The new message: its sender and subject in encoded words of two charsets.
const char kNewMessage[] =
    "From: =?UTF-8?B?Wm/DqyBFeGFtcGxl?= <zoe@example.com>\r\n"
    "To: bob@example.com\r\n"
    "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
    "\r\n"
    "Hello.\r\n";
const char kNewBalloon[] = "balloon: Tindrell: Zo\xC3\xAB Example: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";

class ImapNewMailE2e : public ImapE2e {
 protected:
  void SetUp() override {
    ImapE2e::SetUp();
    store.Put("Notify", "on");
    store.Put("WhenToNotify", "1");
  }
  // One run of the program until it idles, then SIGTERM; its balloons, its log through log, and its tray's
  // last line through tray.
  std::vector<std::string> RunUntilIdle(std::string* log, size_t delivered, std::string* tray = nullptr) {
    ProgramProcess program(store);
    EXPECT_TRUE(Logged(program, "recv: + idling")) << program.Log();
    program.WaitForLine("balloon: ", 300);
    program.Signal(SIGTERM);
    int status = program.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    *log = program.Log();
    ExpectMailboxUntouched(program, delivered);
    for (const std::string& line : program.Lines())
      if (tray && line.rfind("tray: ", 0) == 0) *tray = line;
    return Balloons(program.Lines());
  }
  static std::vector<std::string> Balloons(const std::vector<std::string>& lines) {
    std::vector<std::string> balloons;
    for (const std::string& line : lines)
      if (line.rfind("balloon: ", 0) == 0) balloons.push_back(line);
    return balloons;
  }
  // Removes the message the tests' Maildir numbers n, as another client's expunge would.
  void Expunge(int n) {
    for (const char* sub : {"/new", "/cur"})
      for (const auto& entry : std::filesystem::directory_iterator(server.Maildir("bob") + sub))
        if (entry.path().filename().string().rfind("1700000000.tindrell-test." + std::to_string(n), 0) == 0)
          std::filesystem::remove(entry.path());
    before.erase("1700000000.tindrell-test." + std::to_string(n));
  }
};

// Between two checks (a restart between) one goes and one comes: the count stays 3, and the new one is named.
TEST_F(ImapNewMailE2e, OneExpungedAndOneDeliveredGiveOneNotificationNamingTheNewOne) {
  std::string log;
  EXPECT_EQ(RunUntilIdle(&log, 0), std::vector<std::string>{"balloon: Tindrell: 3 new messages"})
      << "the first check ever judges by the count";
  Expunge(2);
  server.DeliverMessage("bob", kNewMessage);
  std::string tray;
  EXPECT_EQ(RunUntilIdle(&log, 1, &tray), std::vector<std::string>{kNewBalloon}) << log;
  EXPECT_TRUE(tray.ends_with(" - 3 unread messages")) << tray;
  EXPECT_NE(log.find("send a4 UID SEARCH UNSEEN UID 4:*\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("send a5 UID FETCH 4 (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("From: =?UTF-8"), std::string::npos) << "header lines stay out of the log";
}

TEST_F(ImapNewMailE2e, ARestartAnnouncesNothingThatWasThereBefore) {
  std::string log;
  RunUntilIdle(&log, 0);
  std::string uids = store.StateHome() + "/Tindrell/mailbox-uids-1";
  struct stat info;
  ASSERT_EQ(stat(uids.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(uids + ".new"));
  EXPECT_TRUE(RunUntilIdle(&log, 0).empty()) << log;
  EXPECT_EQ(log.find("UID SEARCH UNSEEN UID"), std::string::npos) << "UIDNEXT unchanged: nothing searched for";
}

// While it idles: the delivery is named once; a later one is named alone.
TEST_F(ImapNewMailE2e, ADeliveryWhileIdlingIsNamedOnce) {
  ProgramProcess program(store);
  ASSERT_TRUE(Shows(program, 3));
  ASSERT_TRUE(Logged(program, "recv: + idling")) << program.Log();
  server.DeliverMessage("bob", kNewMessage);
  ASSERT_TRUE(program.WaitForLine(kNewBalloon, 2000)) << program.Log();
  ASSERT_TRUE(Logged(program, "recv: + idling", 2)) << program.Log();
  server.Deliver("bob", "Second");
  ASSERT_TRUE(program.WaitForLine("balloon: Tindrell: sender@example.com: Second", 2000)) << program.Log();
  ASSERT_TRUE(Logged(program, "recv: + idling", 3)) << program.Log();
  EXPECT_EQ(Balloons(program.Lines()),
            (std::vector<std::string>{"balloon: Tindrell: 3 new messages", kNewBalloon,
                                      "balloon: Tindrell: sender@example.com: Second"}));
  ExpectMailboxUntouched(program, 2);
}

// A message came and went between two checks: UIDNEXT moved past the last UID, and "4:*" still takes in UID 3.
TEST_F(ImapNewMailE2e, TheHighestUidBelowTheOldUidNextIsNotAnnounced) {
  std::string log;
  RunUntilIdle(&log, 0);
  server.DeliverMessage("bob", kNewMessage);
  {
    OtherClient other(server.Port());
    ASSERT_NE(other.Command("LOGIN bob secret").find(" OK"), std::string::npos);
    ASSERT_NE(other.Command("EXAMINE INBOX").find(" OK"), std::string::npos);
    ASSERT_NE(other.Command("UID SEARCH ALL").find("* SEARCH 1 2 3 4\r\n"), std::string::npos);
    other.Command("LOGOUT");
  }
  for (const char* sub : {"/new", "/cur"})
    for (const auto& entry : std::filesystem::directory_iterator(server.Maildir("bob") + sub))
      if (entry.path().filename().string().rfind("1800000000.tindrell-delivery.", 0) == 0)
        std::filesystem::remove(entry.path());
  EXPECT_TRUE(RunUntilIdle(&log, 0).empty()) << log;
  EXPECT_NE(log.find("send a4 UID SEARCH UNSEEN UID 4:*\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("recv: * SEARCH 3\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("UID FETCH"), std::string::npos) << log;
}

TEST_F(ImapNewMailE2e, AChangedUidValidityIsOneLogLineAndNoBurst) {
  std::string log;
  RunUntilIdle(&log, 0);
  server.ForgetUids("bob");
  EXPECT_TRUE(RunUntilIdle(&log, 0).empty()) << log;
  size_t first = log.find("UIDVALIDITY changed from ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("UIDVALIDITY changed", first + 1), std::string::npos) << "one line";
  EXPECT_EQ(log.find("UID FETCH"), std::string::npos) << log;
  EXPECT_TRUE(RunUntilIdle(&log, 0).empty()) << "the new UIDs are the baseline\n" << log;
}

struct SecureCase {
  const char* name;
  const char* security;
};
void PrintTo(const SecureCase& c, std::ostream* os) { *os << c.name; }

class ImapTlsE2e : public ::testing::TestWithParam<SecureCase> {};

TEST_P(ImapTlsE2e, CountsAndIdlesInsideTls) {
  const SecureCase& c = GetParam();
  test_support::TestCertificates certificates;
  Dovecot server({{"bob", "secret", 3}}, "127.0.0.1",
                 {certificates.CertificateFile(ServerCertificate::kGood), certificates.KeyFile(ServerCertificate::kGood)},
                 DovecotProtocol::kImap);
  std::string why;
  ASSERT_TRUE(server.Started(&why)) << why;
  TempStore store;
  store.PutAccount("127.0.0.1", std::string(c.security) == "1" ? server.TlsPort() : server.Port());
  store.Put("Protocol", "1");
  store.Put("Security", c.security);
  store.Put("Interval", "60");
  ProgramProcess::Env env;
  env.set["SSL_CERT_FILE"] = certificates.CaFile();
  env.set["SSL_CERT_DIR"] = "/nonexistent";
  ProgramProcess program(store, env);
  ASSERT_TRUE(program.WaitForLine(" - 3 unread messages", 10000)) << program.Log();
  ASSERT_TRUE(WaitFor([&] { return program.Log().find("recv: + idling") != std::string::npos; })) << program.Log();
  std::string log = program.Log();
  EXPECT_NE(log.find("TLS: TLSv1.3 "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // Nothing but CAPABILITY and STARTTLS before the channel stands.
  if (std::string(c.security) == "2") {
    std::regex order("send a1 STARTTLS\r\n[\\s\\S]*TLS: TLSv1.3[\\s\\S]*send a2 CAPABILITY\r\n[\\s\\S]*send a3 LOGIN\r\n");
    EXPECT_TRUE(std::regex_search(log, order)) << log;
  }
  server.Deliver("bob", "secure news");
  EXPECT_TRUE(program.WaitForLine(" - 4 unread messages", 1000)) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Dovecot, ImapTlsE2e,
                         ::testing::Values(SecureCase{"SslTlsOn993", "1"}, SecureCase{"Starttls", "2"}),
                         test_support::CaseName());

}  // namespace
