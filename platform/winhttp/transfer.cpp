// WinHttpSendRequest performs the whole exchange over libcurl's easy interface and keeps the answer;
// WinHttpReceiveResponse, WinHttpQueryHeaders, WinHttpQueryDataAvailable and WinHttpReadData hand it out.
// Nothing goes out but what the caller asked: no proxy, no cookies, no .netrc, no redirect followed.
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>

#include "security/trust_store.h"
#include "winhttp/handles.h"

namespace layer {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global setup has to finish before any easy handle is made, and requests may run on
// several threads, so call_once makes late arrivals wait for the first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a transfer in progress needs in its callbacks: the body so far and the idle watch.
struct Transfer {
  HttpRequest* request = nullptr;
  long uploadTotal = 0;
  // Until OnConnected sets this, lastActivity is still the clock's epoch, and OnProgress would
  // take the time since then for an idle spell and give up at once.
  bool connected = false;
  // Tells Perform that the abort came from an idle limit, since libcurl reports it with the same
  // code as any other abort from the progress callback.
  bool timedOut = false;
  // The counters last seen by OnProgress. Upload has no callback of its own here, so a change in
  // these is how sent bytes count as activity.
  curl_off_t lastUp = 0, lastDown = 0;
  Clock::time_point lastActivity;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // A count other than the one offered makes libcurl stop with a write error; Perform then sees
  // `closed` and reports a cancellation instead.
  if (transfer->request->closed) return 0;
  transfer->request->body.append(data, size * count);
  transfer->lastActivity = Clock::now();
  return size * count;
}

// Leaves the header's content alone, but a server slowly sending header lines is not idle, so each
// line restarts the receive wait.
size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = Clock::now();
  return size * count;
}

// Called once the connection (and its TLS) stands: from here on the send and receive timeouts count.
int OnConnected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The send and receive timeouts bound the wait for the next bytes, as Windows' do, not the whole transfer.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  // Checked before `connected`, so that closing the handle also ends a connect still in progress.
  if (transfer->request->closed) return 1;
  if (!transfer->connected) return 0;
  Clock::time_point now = Clock::now();
  if (downloaded != transfer->lastDown || uploaded != transfer->lastUp) {
    transfer->lastDown = downloaded;
    transfer->lastUp = uploaded;
    transfer->lastActivity = now;
  }
  const HttpTimeouts& t = transfer->request->timeouts;
  // While part of the body is unsent the send limit applies, then the receive limit. With 5000
  // bytes to send, 4096 uploaded still waits under t.send and 5000 under t.receive; a GET has a
  // total of 0 and is under t.receive from the start.
  int limit = uploaded < transfer->uploadTotal ? t.send : t.receive;
  // A limit of 0 switches the watch off. libcurl calls in about once a second when nothing moves,
  // so the stop can come that much later than the limit.
  if (limit > 0 && now - transfer->lastActivity > std::chrono::milliseconds(limit)) {
    transfer->timedOut = true;
    return 1;
  }
  return 0;
}

// Maps libcurl's result to the WinHTTP error for the caller. Aborts by the callbacks would land in
// the default, which is why Perform tests `closed` and `timedOut` first.
DWORD ErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_WINHTTP_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
      return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
      return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    default:
      return ERROR_WINHTTP_CONNECTION_ERROR;
  }
}

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// The caller's header lines, and blanks for the ones curl would add of its own.
bool HeaderList(const std::string& text, curl_slist** list) {
  // Names the caller supplied, so that the blanks below do not compete with them.
  bool contentType = false, accept = false;
  size_t start = 0;
  // Each line runs up to CRLF. For "Accept: a\r\nX: b" the first ends at 9 and the next starts at
  // 11; the last, without CRLF, ends at the text's size and pushes start past it, ending the loop.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 2;
    // A closing CRLF or a blank line is no header and is skipped, not refused.
    if (line.empty()) continue;
    size_t colon = line.find(':');
    // Refuses a line with no name or no colon, and a lone CR or LF that would otherwise go out
    // inside a header. Lines already appended stay in *list, which the caller frees on failure
    // too.
    if (colon == 0 || colon == std::string::npos || line.find_first_of("\r\n") != std::string::npos) return false;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    contentType |= name == "content-type";
    accept |= name == "accept";
    *list = curl_slist_append(*list, line.c_str());
  }
  if (!contentType) *list = curl_slist_append(*list, "Content-Type:");
  if (!accept) *list = curl_slist_append(*list, "Accept:");
  *list = curl_slist_append(*list, "Expect:");
  return true;
}

std::string Url(const HttpRequest& r) {
  std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
  return (r.secure ? "https://" : "http://") + host + ":" + std::to_string(r.port) + r.path;
}

// libcurl takes a connect timeout of 0 for its own default of 300 seconds, so 0 cannot be passed
// on as "no limit".
long Milliseconds(int value) { return value > 0 ? value : LONG_MAX; }

// One exchange; ERROR_SUCCESS with the status and body in the request, or the error.
DWORD Perform(HttpRequest& request, curl_slist* headers, const char* body, long bodyLength) {
  GlobalInit();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (curl == nullptr) return ERROR_WINHTTP_CONNECTION_ERROR;
  CURL* c = curl.get();
  Transfer transfer;
  transfer.request = &request;
  transfer.uploadTotal = bodyLength;
  std::string url = Url(request);
  std::string file = TrustFile(), dir = TrustDir();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string, unlike null, also keeps libcurl from taking a proxy from environment
  // variables such as https_proxy.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process while
  // other threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Null clears the default path built into libcurl. A missing file is not passed on, since
  // libcurl would fail the connection over it.
  curl_easy_setopt(c, CURLOPT_CAINFO, Exists(file) ? file.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, Exists(dir) ? dir.c_str() : nullptr);
  // This one limit spans name lookup, TCP connect and TLS handshake; OnProgress takes over after
  // that.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(request.timeouts.connect));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (!request.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.agent.c_str());
  if (request.verb == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes; libcurl would otherwise measure it as a
    // C string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, bodyLength);
    // libcurl keeps this pointer without copying, so the caller's buffer must last until
    // curl_easy_perform returns. A null pointer would make it ask a read callback for the body,
    // hence "".
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without them neither the idle limits nor a close during a
  // silent wait would be noticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // OnBody appends, so a request sent again must start from an empty body and read position.
  request.body.clear();
  request.read = 0;
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    request.body.clear();
    // Comes first because a close shows up as a write error or an abort, which ErrorOf would call
    // a connection error.
    if (request.closed) return ERROR_WINHTTP_OPERATION_CANCELLED;
    return transfer.timedOut ? ERROR_WINHTTP_TIMEOUT : ErrorOf(code);
  }
  // An HTTP error such as 404 is still a completed exchange: the caller gets success here and
  // finds 404 in the status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &request.status);
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace layer

namespace w32 {

using namespace layer;

BOOL WinHttpSendRequest(HINTERNET handle, LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength,
                        DWORD totalLength, DWORD_PTR) {
  std::shared_ptr<HttpRequest> request = LookupRequest(handle);
  if (request == nullptr) return FALSE;
  // Held through the whole exchange, so other calls on this request wait. `closed` is atomic so
  // that the callbacks can see it change meanwhile.
  std::lock_guard lock(request->busy);
  std::string text;
  size_t units = headers == nullptr                        ? 0
                 : headersLength == static_cast<DWORD>(-1) ? std::wcslen(headers)
                                                           : headersLength;
  curl_slist* list = nullptr;
  // The whole body must come with this call, and just a POST may have one. The order matters: Utf8
  // fills text before HeaderList splits it.
  bool valid = totalLength == optionalLength && (optional != nullptr || optionalLength == 0) &&
               (optionalLength == 0 || request->verb == "POST") && Utf8(headers, units, text) &&
               HeaderList(text, &list);
  DWORD error = valid ? Perform(*request, list, static_cast<const char*>(optional), static_cast<long>(optionalLength))
                      : ERROR_INVALID_PARAMETER;
  // Also frees what HeaderList had gathered before it refused a line.
  curl_slist_free_all(list);
  // A failed resend withdraws the earlier answer, and a successful one needs its own
  // WinHttpReceiveResponse before anything can be read.
  request->sent = error == ERROR_SUCCESS;
  request->received = false;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// Waits for nothing, as the answer is already stored; it just opens the way for WithResponse.
// Calling it again does not move the read position.
BOOL WinHttpReceiveResponse(HINTERNET handle, LPVOID reserved) {
  std::shared_ptr<HttpRequest> request = LookupRequest(handle);
  if (request == nullptr) return FALSE;
  std::lock_guard lock(request->busy);
  if (reserved != nullptr || !request->sent) {
    SetLastError(!request->sent ? ERROR_WINHTTP_INCORRECT_HANDLE_STATE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  request->received = true;
  return TRUE;
}

// Runs use on the request behind handle, locked, once its response is in; FALSE with the last error otherwise.
namespace {
// The lock stays held while `use` runs, so checking the remaining bytes and advancing `read` are
// one step. A `use` that returns FALSE must set the last error itself.
template <typename Use>
BOOL WithResponse(HINTERNET handle, Use use) {
  std::shared_ptr<HttpRequest> request = LookupRequest(handle);
  if (request == nullptr) return FALSE;
  std::lock_guard lock(request->busy);
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  return use(*request);
}
}  // namespace

BOOL WinHttpQueryHeaders(HINTERNET handle, DWORD infoLevel, LPCWSTR name, LPVOID buffer, LPDWORD bufferLength,
                         LPDWORD index) {
  return WithResponse(handle, [&](HttpRequest& request) -> BOOL {
    if (infoLevel != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER) || name != nullptr || index != nullptr ||
        bufferLength == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A null or too small buffer is how callers ask for the size: they get sizeof(DWORD) back with
    // ERROR_INSUFFICIENT_BUFFER.
    if (buffer == nullptr || *bufferLength < sizeof(DWORD)) {
      *bufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    DWORD status = static_cast<DWORD>(request.status);
    // Copied bytewise, as the caller's buffer need not be aligned for a DWORD.
    std::memcpy(buffer, &status, sizeof status);
    *bufferLength = sizeof(DWORD);
    return TRUE;
  });
}

BOOL WinHttpQueryDataAvailable(HINTERNET handle, LPDWORD available) {
  return WithResponse(handle, [&](HttpRequest& request) -> BOOL {
    size_t left = request.body.size() - request.read;
    // The cap keeps a huge remainder from being cut to its low 32 bits: exactly 4 GiB left would
    // otherwise read as 0, which means the end.
    if (available != nullptr) *available = static_cast<DWORD>(std::min<size_t>(left, 0x7fffffff));
    return TRUE;
  });
}

BOOL WinHttpReadData(HINTERNET handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  return WithResponse(handle, [&](HttpRequest& request) -> BOOL {
    if (buffer == nullptr && bytesToRead != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Keeps `read` from passing the body's size, so the subtraction cannot wrap. A body of 10
    // bytes read 8 at a time gives 8, 2 and then 0 with TRUE, the end of the data.
    size_t count = std::min<size_t>(bytesToRead, request.body.size() - request.read);
    if (count > 0) std::memcpy(buffer, request.body.data() + request.read, count);
    request.read += count;
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(count);
    return TRUE;
  });
}

}  // namespace w32
