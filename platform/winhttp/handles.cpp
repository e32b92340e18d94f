// WinHttpOpen, WinHttpConnect, WinHttpOpenRequest, WinHttpSetTimeouts, WinHttpSetOption and
// WinHttpCloseHandle: they only record what the request will need; nothing touches the network.
#include "winhttp/handles.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace layer {
namespace {

// Each object made here is owned by a table keyed by its own address, and that address is the
// HINTERNET the caller holds. Settings flow down by copy: a connection takes the session's agent
// and timeouts, and a request takes those and the host from its connection. Later calls turn the
// handle back into an object through Lookup, which also checks its kind. The mutex guards the
// table, not the fields of the objects in it.
std::mutex registryMutex;
std::unordered_map<void*, std::shared_ptr<HttpHandle>> live;

bool ValidTimeout(int value) { return value >= -1; }
int TimeoutValue(int value) { return value < 0 ? 0 : value; }  // -1 waits without end, as 0

// A host name or address for a URL: nothing that could end the authority or start another part.
bool ValidHost(const std::string& host) {
  if (host.empty()) return false;
  // Unsigned, so that the bytes of a non-ASCII UTF-8 name, 0x80 and up, are not negative and
  // caught by the test against the space.
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == '%') return false;
  }
  return true;
}

// The path and query as sent: one token of the request line.
bool ValidPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path) {
    // A space or line break would end the token early, and '#' starts a fragment, which is not
    // part of a request. '?' passes because the query travels in the same string.
    if (c <= ' ' || c == 0x7f || c == '#') return false;
  }
  return true;
}

}  // namespace

HINTERNET Register(std::shared_ptr<HttpHandle> handle) {
  std::lock_guard lock(registryMutex);
  // Read before the move below, which leaves the pointer empty.
  HINTERNET address = handle.get();
  live[address] = std::move(handle);
  return address;
}

// The handle is only compared as a key, not dereferenced, so a null or unknown one just fails. The
// returned shared_ptr keeps the object alive even if another thread closes the handle meanwhile.
std::shared_ptr<HttpHandle> Lookup(HINTERNET handle, HttpHandle::Kind kind) {
  std::lock_guard lock(registryMutex);
  auto found = live.find(handle);
  if (found == live.end() || found->second->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

std::shared_ptr<HttpRequest> LookupRequest(HINTERNET handle) {
  return std::static_pointer_cast<HttpRequest>(Lookup(handle, HttpHandle::kRequest));
}

bool Utf8(LPCWSTR text, size_t units, std::string& out) {
  out.clear();
  if (text == nullptr || units == 0) return true;
  // With an explicit length no terminator is counted, so the size is exactly the string's: the
  // single unit U+00E9 gives 2.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), out.data(), size, nullptr, nullptr) == size;
}

bool Utf8(LPCWSTR text, std::string& out) { return Utf8(text, text != nullptr ? std::wcslen(text) : 0, out); }

}  // namespace layer

namespace w32 {

using namespace layer;

HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxyName, LPCWSTR proxyBypass, DWORD flags) {
  auto session = std::make_shared<HttpSession>();
  if (accessType != WINHTTP_ACCESS_TYPE_NO_PROXY || proxyName != nullptr || proxyBypass != nullptr || flags != 0 ||
      !Utf8(agent, session->agent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(session);
}

BOOL WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout, int sendTimeout, int receiveTimeout) {
  if (!ValidTimeout(resolveTimeout) || !ValidTimeout(connectTimeout) || !ValidTimeout(sendTimeout) ||
      !ValidTimeout(receiveTimeout)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<HttpHandle> object = Lookup(handle, HttpHandle::kSession);
  // The failed first look-up has already set ERROR_INVALID_HANDLE, so after a success on a request
  // the last error means nothing. A connection handle is refused.
  if (object == nullptr) object = Lookup(handle, HttpHandle::kRequest);
  if (object == nullptr) return FALSE;
  // On a session this reaches only connections opened afterwards, since existing ones hold their
  // own copy.
  object->timeouts = {TimeoutValue(resolveTimeout), TimeoutValue(connectTimeout), TimeoutValue(sendTimeout),
                      TimeoutValue(receiveTimeout)};
  return TRUE;
}

HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, DWORD reserved) {
  auto owner = std::static_pointer_cast<HttpSession>(Lookup(session, HttpHandle::kSession));
  if (owner == nullptr) return nullptr;
  auto connection = std::make_shared<HttpConnection>();
  if (reserved != 0 || !Utf8(serverName, connection->host) || !ValidHost(connection->host)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  connection->timeouts = owner->timeouts;
  connection->agent = owner->agent;
  connection->port = port;
  return Register(connection);
}

HINTERNET WinHttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version, LPCWSTR referrer,
                             LPCWSTR* acceptTypes, DWORD flags) {
  auto owner = std::static_pointer_cast<HttpConnection>(Lookup(connect, HttpHandle::kConnection));
  if (owner == nullptr) return nullptr;
  auto request = std::make_shared<HttpRequest>();
  // The verb's case matters: "get" is refused. A null object name becomes "/", but an empty one
  // fails ValidPath.
  if (!Utf8(verb != nullptr ? verb : L"GET", request->verb) || (request->verb != "GET" && request->verb != "POST") ||
      !Utf8(objectName != nullptr ? objectName : L"/", request->path) || !ValidPath(request->path) ||
      version != nullptr || referrer != nullptr || acceptTypes != nullptr || (flags & ~WINHTTP_FLAG_SECURE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  request->timeouts = owner->timeouts;
  request->agent = owner->agent;
  request->host = owner->host;
  request->secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  // The default port can only be settled here, where the scheme is known: with the secure flag it
  // becomes 443, while an explicit 8080 stays in either case.
  request->port = owner->port != INTERNET_DEFAULT_PORT ? owner->port
                  : request->secure                    ? INTERNET_DEFAULT_HTTPS_PORT
                                                       : INTERNET_DEFAULT_HTTP_PORT;
  return Register(request);
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
  if (LookupRequest(handle) == nullptr) return FALSE;
  // Redirects are never followed: the caller sees the 3xx answer.
  if (option != WINHTTP_OPTION_REDIRECT_POLICY || buffer == nullptr || bufferLength != sizeof(DWORD) ||
      *static_cast<DWORD*>(buffer) != WINHTTP_OPTION_REDIRECT_POLICY_NEVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  // Declared outside the locked block so that, if this is the last reference, the object is
  // destroyed after the mutex is released.
  std::shared_ptr<HttpHandle> object;
  {
    std::lock_guard lock(registryMutex);
    auto found = live.find(handle);
    if (found == live.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(found->second);
    live.erase(found);
  }
  // Erasing the entry does not reach a thread that already holds the request from Lookup; the flag
  // does. Closing a session or connection leaves what was opened from it usable.
  if (object->kind == HttpHandle::kRequest) static_cast<HttpRequest&>(*object).closed = true;
  return TRUE;
}

}  // namespace w32
