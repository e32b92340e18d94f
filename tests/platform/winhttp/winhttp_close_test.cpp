// Closing a request handle from another thread while it is being sent: the sign-in's way to give up
// on a token endpoint that does not answer (timeouts switched off here, so only the close ends it).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/http_server.h"
#include "win32.h"

namespace {

TEST(WinHttpClose, StopsTheExchangeInProgress) {
  test_support::HttpServer server("", true);
  HINTERNET session = WinHttpOpen(L"Tindrell", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(WinHttpSetTimeouts(session, 0, 0, 0, 0));
  HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  BOOL sent = TRUE;
  DWORD error = 0;
  std::thread sender([&] {
    sent = WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0);
    error = GetLastError();
  });
  // Closed once the server holds the request, so the close meets the wait for the answer.
  for (int i = 0; i < 1000 && server.Requests().empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(WinHttpCloseHandle(request));
  sender.join();
  EXPECT_FALSE(sent);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
  DWORD available = 0;
  EXPECT_FALSE(WinHttpQueryDataAvailable(request, &available));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(WinHttpCloseHandle(connection));
  EXPECT_TRUE(WinHttpCloseHandle(session));
}

}  // namespace
