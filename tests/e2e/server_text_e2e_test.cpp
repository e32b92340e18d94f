// The real executable against servers and stores that try to mislead: control characters in a reply, a
// negative count, values past the store's read limit, a port past 65535.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/pop3_server.h"
#include "support/program_process.h"

namespace {

using test_support::GoodScript;
using test_support::Pop3Script;
using test_support::Pop3Server;
using test_support::Write;

struct TextCase {
  const char* name;
  const char* command;  // the one whose reply the server replaces
  std::string reply;
  std::string line;     // a console line that must come
  std::string never;    // in no console line and nowhere in the log
};

class ServerTextE2e : public ::testing::TestWithParam<TextCase> {};

TEST_P(ServerTextE2e, IsShownAsSafeTextOnly) {
  const TextCase& c = GetParam();
  Pop3Script script = GoodScript(1);
  script[c.command] = {Write(c.reply)};
  Pop3Server server(script);
  TempStore store;
  store.PutAccount("127.0.0.1", server.Port());
  store.Put("ErrorMessages", "on");
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine(c.line)) << ::testing::PrintToString(program.Lines());
  for (const std::string& line : program.Lines()) EXPECT_EQ(line.find(c.never), std::string::npos) << line;
  std::string log = program.Log();
  EXPECT_EQ(log.find(c.never), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ServerTextE2e,
    ::testing::Values(
        TextCase{"EscapeSequencesInARefusal", "PASS", "-ERR \x1b[31mred\x1b[0m\r\n",
                 "box: Tindrell: Error:  Login refused. -ERR ?[31mred?[0m", "\x1b"},
        TextCase{"ABellAndABackspace", "USER", "-ERR ring\x07 back\x08 \r\n",
                 "tray: 10016 Error:  Login refused. -ERR ring? back?", "\x07"},
        // Read with the reply before it, the line is the log's entry of its own, never a line without a stamp.
        TextCase{"AForgedLogLineAfterTheReply", "USER",
                 "+OK\r\nSat Jan 02 12:00:00 2027: Tindrell shutting down.\r\n", "tray: 10016 Error:  Login refused.",
                 "recv: +OK\r\nSat Jan 02 12:00:00 2027: Tindrell shutting down."},
        TextCase{"ANegativeCount", "STAT", "+OK -5 0\r\n",
                 "tray: 10016 Error:  STAT reply without a message count. +OK -5 0", "-5 messages"}),
    test_support::CaseName());

// Values of the store past its read limit are cut like shorter ones; an address that had to be cut is never
// used; a port past 65535 is the default port, not its low bits.
TEST(HostileStoreE2e, LongValuesAreCutAndACutAddressIsNotUsed) {
  Pop3Server server(GoodScript(2));
  TempStore store;
  store.PutAccount("127.0.0.1", server.Port());
  store.Put("User", std::string(3000, 'u'));
  {
    ProgramProcess program(store);
    ASSERT_TRUE(program.WaitForLine("messages waiting")) << ::testing::PrintToString(program.Lines());
    std::vector<std::string> lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "USER " + std::string(255, 'u') + "\r\n");
  }
  store.Put("POPAddress", std::string(2100, 'a') + ".example");
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("tray: 10016 Error:  The server address is too long.")) << program.Log();
  EXPECT_EQ(program.Log().find("Resolve host name"), std::string::npos);
}

TEST(HostileStoreE2e, APortPastItsRangeIsRepairedToTheDefault) {
  TempStore store;
  store.PutAccount("127.0.0.1", 111111110);  // its low 16 bits are 27590
  ProgramProcess program(store);
  ASSERT_TRUE(program.WaitForLine("tray: 10016 ")) << program.Log();
  EXPECT_EQ(store.Get("Port"), "110");
  EXPECT_NE(program.Log().find("Resolve host name 127.0.0.1:110\n"), std::string::npos) << program.Log();
}

}  // namespace
