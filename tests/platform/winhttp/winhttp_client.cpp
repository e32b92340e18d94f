// The request as the sign-in makes it: open, connect, request, send, receive, status, read to the end.
#include "winhttp_client.h"

#include <vector>

#include "win32.h"

namespace {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a string
// of that size. The explicit length keeps a terminator out of the count. Empty text returns early
// because MultiByteToWideChar fails on a zero length.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0);
  std::wstring out((size_t)units, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], units);
  return out;
}

// Has to run straight after the failing call, before another API call can replace the thread's
// last error. It returns false so that the read loop can assign it to ok.
bool Fail(WinHttpCallResult& result, const char* call) {
  result.error = GetLastError();
  result.failed = call;
  return false;
}

bool Exchange(HINTERNET connection, const WinHttpCall& call, WinHttpCallResult& result) {
  HINTERNET request =
      WinHttpOpenRequest(connection, Wide(call.verb).c_str(), Wide(call.path).c_str(), NULL, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, call.secure ? WINHTTP_FLAG_SECURE : 0);
  if (request == NULL) return Fail(result, "WinHttpOpenRequest");
  bool ok = false;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  std::wstring headers = Wide(call.headers);
  // A copy, because WinHttpSendRequest takes the body through a non-const pointer.
  std::string body = call.body;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    Fail(result, "WinHttpSetOption");
  } else if (!WinHttpSetTimeouts(request, 0, call.connectTimeout, call.receiveTimeout, call.receiveTimeout)) {
    Fail(result, "WinHttpSetTimeouts");
  } else if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(), (DWORD)-1,
                                 body.empty() ? WINHTTP_NO_REQUEST_DATA : &body[0], (DWORD)body.size(),
                                 (DWORD)body.size(), 0)) {
    Fail(result, "WinHttpSendRequest");
  } else if (!WinHttpReceiveResponse(request, NULL)) {
    Fail(result, "WinHttpReceiveResponse");
  } else if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    Fail(result, "WinHttpQueryHeaders");
  } else {
    result.status = status;
    ok = true;
    for (;;) {
      DWORD available = 0, got = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) {
        ok = Fail(result, "WinHttpQueryDataAvailable");
        break;
      }
      if (available == 0) break;
      // With chunk 3 and 5 bytes announced, one pass reads at most 3 and the next asks again for
      // the rest. With chunk 0 the piece is as large as the announcement, which is above zero
      // here, so &piece[0] is valid.
      std::vector<char> piece(call.chunk > 0 ? (size_t)call.chunk : (size_t)available);
      if (!WinHttpReadData(request, &piece[0], (DWORD)piece.size(), &got)) {
        ok = Fail(result, "WinHttpReadData");
        break;
      }
      if (got == 0) break;
      result.body.append(&piece[0], got);
    }
  }
  // Fail has already stored the error, so whatever this close does to the last error is not seen.
  WinHttpCloseHandle(request);
  return ok;
}

}  // namespace

WinHttpCallResult RunWinHttpCall(const WinHttpCall& call) {
  WinHttpCallResult result;
  HINTERNET session =
      WinHttpOpen(L"Tindrell", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == NULL) {
    Fail(result, "WinHttpOpen");
    return result;
  }
  HINTERNET connection = NULL;
  // The zero leaves name resolution without a time limit. The receive timeout serves for sending
  // too.
  if (!WinHttpSetTimeouts(session, 0, call.connectTimeout, call.receiveTimeout, call.receiveTimeout)) {
    Fail(result, "WinHttpSetTimeouts");
  } else if ((connection = WinHttpConnect(session, Wide(call.host).c_str(), (INTERNET_PORT)call.port, 0)) == NULL) {
    Fail(result, "WinHttpConnect");
  } else {
    Exchange(connection, call, result);
    WinHttpCloseHandle(connection);
  }
  WinHttpCloseHandle(session);
  return result;
}
