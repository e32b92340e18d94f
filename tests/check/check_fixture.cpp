// The check tests' shared set-up.
#include "check/check_fixture.h"

#include <cstdio>

#include "testing.h"

// Starts the program without its first check, switches on logging and error boxes, fills account 0
// with bob and secret, and hooks message boxes so that their texts collect in this object, which
// the hook reaches through its address.
CheckSetup::CheckSetup(AppFixture& program) {
  program.StartProgram(false);
  App.settings.Logging = 1;
  App.settings.ErrorMessages = 1;
  snprintf(App.Accounts[0].User, sizeof App.Accounts[0].User, "bob");
  snprintf(App.Accounts[0].Password, sizeof App.Accounts[0].Password, "secret");
  platform_testing::SetMessageBoxHook([this](const std::string&, const std::string& text) {
    boxes.push_back(text);
    return IDOK;
  });
}

void PointAt(const char* address, int port) {
  snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "%s", address);
  App.Accounts[0].Port = port;
}

// Looks at the socket alone, so it also holds for a check that ended without ever connecting.
bool SessionEnded() { return App.Sessions[0].Socket == INVALID_SOCKET; }

::testing::AssertionResult LoggedInOrder(const std::string& log, const std::vector<std::string>& texts) {
  size_t from = 0;
  for (const std::string& text : texts) {
    size_t at = log.find(text, from);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "not logged (in order): \"" << text << "\"\n" << log;
    }
    // Goes on after the whole match, so a text listed twice needs two separate entries in the log.
    from = at + text.size();
  }
  return ::testing::AssertionSuccess();
}
