// A fixture for tests of the program in this process: App at its start-up values, the windows
// reset, a temporary store and log folder, and the hidden main window made as start-up makes it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/silent_server.h"
#include "support/temp_store.h"

// Use as a base of TEST_F / TEST_P fixtures (AppTest for the parameterised ones).
class AppFixture {
 public:
  AppFixture();
  ~AppFixture();  // destroys the main window by the program's exit path, resets the layer
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  // Start-up's steps 2 to 10 without the loop: defaults, LoadSettings from the store, window
  // class, log file in LogFolder(), main window, idle face, check timer. With firstCheck false
  // OnCreate finds ModalBusy set and posts no check.
  void StartProgram(bool firstCheck = false);

  // The log file's contents ("" when none was written).
  std::string Log() const;
  // Log entries without their 26-byte time stamps ("<ctime>: "), one per line.
  std::vector<std::string> LogMessages() const;

  TempStore store;
  TempDir logFolder;
  TempDir scratch;  // free for the test's own files
};

class AppTest : public ::testing::Test, public AppFixture {};
template <typename Param>
class AppTestWithParam : public ::testing::TestWithParam<Param>, public AppFixture {};

// Dispatches posted messages until done() or the timeout (platform_testing::PumpUntil).
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000);
