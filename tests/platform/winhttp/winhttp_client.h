// One request through the WinHTTP subset alone, for holding the layer to its contract: it knows no
// sockets and no test framework, so the same source runs against the real WinHTTP on Windows.
#pragma once
#include <string>

struct WinHttpCall {
  std::string host;  // UTF-8
  int port = 0;
  bool secure = false;
  std::string verb = "GET", path = "/";
  std::string headers;  // "\r\n"-separated lines
  std::string body;
  int connectTimeout = 60000, receiveTimeout = 30000;  // milliseconds
  int chunk = 0;                                       // bytes per read; 0 reads what QueryDataAvailable announces
};

struct WinHttpCallResult {
  unsigned long error = 0;  // GetLastError of the call that failed, 0 when none did
  std::string failed;       // that call's name
  unsigned long status = 0;
  std::string body;
};

WinHttpCallResult RunWinHttpCall(const WinHttpCall& call);
