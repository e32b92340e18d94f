// The program in this process ready for checks: start-up without its first check, logging and error boxes on.
#pragma once
#include <string>
#include <vector>

#include "support/app_fixture.h"

// Boxes are answered OK at once and recorded, text only.
class CheckSetup {
 public:
  explicit CheckSetup(AppFixture& program);
  std::vector<std::string> boxes;
};

void PointAt(const char* address, int port);
bool SessionEnded();
// Whether each text occurs in the log after the one before it.
::testing::AssertionResult LoggedInOrder(const std::string& log, const std::vector<std::string>& texts);

class CheckTest : public AppTest {
 protected:
  CheckSetup check{*this};
};
