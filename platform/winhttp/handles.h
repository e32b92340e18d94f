// The objects behind the WinHTTP handles: a session holds the defaults, a connection the server, a
// request everything one transfer needs and, once sent, the whole answer.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "win32_decls.h"

namespace layer {

using namespace w32;

struct HttpTimeouts {
  // Milliseconds, 0 for none: Windows' defaults.
  int resolve = 0, connect = 60000, send = 30000, receive = 30000;
};

struct HttpHandle {
  enum Kind { kSession, kConnection, kRequest };
  explicit HttpHandle(Kind k) : kind(k) {}
  virtual ~HttpHandle() = default;
  const Kind kind;
  HttpTimeouts timeouts;
};

struct HttpSession : HttpHandle {
  HttpSession() : HttpHandle(kSession) {}
  std::string agent;  // UTF-8; empty sends no User-Agent
};

struct HttpConnection : HttpHandle {
  HttpConnection() : HttpHandle(kConnection) {}
  std::string agent, host;
  int port = 0;  // INTERNET_DEFAULT_PORT: the scheme's
};

struct HttpRequest : HttpHandle {
  HttpRequest() : HttpHandle(kRequest) {}
  std::mutex busy;                  // one call at a time on a request
  std::atomic<bool> closed{false};  // closed from another thread: the exchange in progress stops
  std::string agent, host, verb, path;
  int port = 0;
  bool secure = false;
  bool sent = false, received = false;
  long status = 0;
  std::string body;  // the answer's body, handed out from `read` on
  size_t read = 0;
};

// Hands out the object's address as the handle, registered until closed. A call holds its object,
// so a handle closed by another thread goes away once that call has returned.
HINTERNET Register(std::shared_ptr<HttpHandle> handle);
// The object of a live handle of that kind, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<HttpHandle> Lookup(HINTERNET handle, HttpHandle::Kind kind);
std::shared_ptr<HttpRequest> LookupRequest(HINTERNET handle);

// UTF-8 of a terminated wide text (nullptr gives ""); false when it does not convert.
bool Utf8(LPCWSTR text, std::string& out);
bool Utf8(LPCWSTR text, size_t units, std::string& out);

}  // namespace layer
