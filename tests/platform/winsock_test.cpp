// The socket layer's Winsock rules: start and stop, async-select events, errors, descriptors.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "testing.h"
#include "win32_decls.h"

namespace {

const w32::UINT kSocketMessage = WM_USER + 1;

// The defaulted comparison covers all three fields, so whole event lists can be compared, order
// included. Tests fill it by position: socket, event, error.
struct Event {
  w32::SOCKET socket;
  int event;
  int error;
  bool operator==(const Event&) const = default;
};

// Shared by the whole process because the window procedure is a plain function with no place for a
// test's own state. SetUp empties it for each test.
std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

// WSAAsyncSelect's message carries the socket in wParam, and the event and its error in the low
// and high words of lParam.
w32::LRESULT CALLBACK RecordingProc(w32::HWND hwnd, w32::UINT msg, w32::WPARAM wParam, w32::LPARAM lParam) {
  if (msg != kSocketMessage) return w32::DefWindowProcA(hwnd, msg, wParam, lParam);
  Events().push_back({wParam, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
  return 0;
}

// A loopback listener the test drives by hand with POSIX calls.
struct Peer {
  // Binding to port 0 lets the system choose a free one, which getsockname then reads back. Once
  // listening, the kernel completes connections from the backlog, so a test can connect first and
  // call Accept later on the same thread.
  Peer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
    ::close(listener);
  }
  // Blocks until a connection is waiting, so the test has to start its own connect first.
  void Accept() { fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
  // MSG_NOSIGNAL keeps a write to a closed connection from ending the test process with SIGPIPE.
  void Write(const char* text) { ::send(fd, text, strlen(text), MSG_NOSIGNAL); }
  void Close() {
    ::close(fd);
    // Marks the descriptor as gone, so that the destructor does not close a number that may since
    // belong to another socket.
    fd = -1;
  }
  void Reset() {
    // Lingering switched on with zero seconds makes close send a reset instead of the orderly end,
    // which the other side sees as WSAECONNRESET.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }
  int listener = -1;
  int fd = -1;
  int port = 0;
};

// Port 0 is allowed too: Listen passes it to have bind pick a free port.
w32::sockaddr_in Loopback(int port) {
  w32::sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = w32::inet_addr("127.0.0.1");
  return address;
}

// Gives each test a window to receive socket messages and one Winsock startup in force. Events
// arrive only while messages are pumped, which EventsAfter does.
class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_testing::ResetWindows();
    Events().clear();
    w32::WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WinsockTest";
    w32::RegisterClassA(&wc);
    window = w32::CreateWindowExA(0, "WinsockTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    w32::WSADATA data;
    ASSERT_EQ(w32::WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override {
    // Each successful cleanup takes back one startup, so this runs until none is left, whether the
    // test added startups or already cleaned up its own.
    while (w32::WSACleanup() == 0) {
    }
    platform_testing::ResetWindows();
  }

  // A socket in async-select mode, connecting to the port.
  w32::SOCKET Connect(int port) {
    w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(w32::WSAAsyncSelect(s, window, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    w32::sockaddr_in address = Loopback(port);
    // WSAAsyncSelect has made the socket non-blocking, so connect reports WSAEWOULDBLOCK and the
    // outcome comes later as FD_CONNECT, even for a refusal.
    EXPECT_EQ(w32::connect(s, reinterpret_cast<w32::sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(w32::WSAGetLastError(), WSAEWOULDBLOCK);
    return s;
  }
  // Waits for n events in all, then makes sure no other follows soon.
  std::vector<Event> EventsAfter(size_t n) {
    // n is the total since SetUp, not since the last call: after two events, waiting for one more
    // means EventsAfter(3). Passing the number already reached checks that nothing new comes
    // within 100 ms.
    EXPECT_TRUE(platform_testing::PumpUntil([&] { return Events().size() >= n; }, 3000));
    EXPECT_FALSE(platform_testing::PumpUntil([&] { return Events().size() > n; }, 100));
    return Events();
  }

  w32::HWND window = nullptr;
};

// One thing the peer does and the full list of events that must follow it. The list also states
// what must not come, since EventsAfter fails on an extra event.
struct EventCase {
  const char* name;
  void (*peer)(Peer& peer);  // what the peer does once connected
  std::vector<std::pair<int, int>> events;  // event, error
};

class AsyncSelectEvents : public WinsockTest, public ::testing::WithParamInterface<EventCase> {};

// The expected events are built here because the socket's value is known only after Connect. The
// peer acts before the test starts pumping, yet FD_CONNECT still has to be the first event
// reported.
TEST_P(AsyncSelectEvents, FollowWinsocksRules) {
  Peer peer;
  w32::SOCKET s = Connect(peer.port);
  peer.Accept();
  GetParam().peer(peer);
  std::vector<Event> expected;
  for (auto [event, error] : GetParam().events) expected.push_back({s, event, error});
  EXPECT_EQ(EventsAfter(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsyncSelectEvents,
    ::testing::Values(
        EventCase{"PeerCloseGivesOneClose", [](Peer& p) { p.Close(); }, {{FD_CONNECT, 0}, {FD_CLOSE, 0}}},
        EventCase{
            "ResetGivesCloseWithItsCode", [](Peer& p) { p.Reset(); }, {{FD_CONNECT, 0}, {FD_CLOSE, WSAECONNRESET}}},
        EventCase{"ReadIsNotRepeatedUntilRecv", [](Peer& p) { p.Write("a"); }, {{FD_CONNECT, 0}, {FD_READ, 0}}},
        EventCase{"CloseWaitsUntilTheDataIsRead",
                  [](Peer& p) {
                    // The test does not call recv, so these 5 bytes stay unread and FD_CLOSE must
                    // be held back although the peer has already closed.
                    p.Write("+OK\r\n");
                    p.Close();
                  },
                  {{FD_CONNECT, 0}, {FD_READ, 0}}},
        EventCase{"ConnectedPeerThatStaysQuiet", [](Peer&) {}, {{FD_CONNECT, 0}}}),
    test_support::CaseName());

// With the listener closed before the connect, the port refuses. The refusal must come as the
// error of FD_CONNECT, with no FD_CLOSE after it.
TEST_F(WinsockTest, RefusedConnectGivesConnectEventWithItsCode) {
  Peer peer;
  ::close(peer.listener);
  // The fresh socket is not listening; it gives Peer's destructor a valid descriptor to close in
  // place of the one closed above.
  peer.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // the port is free again: refused
  w32::SOCKET s = Connect(peer.port);
  EXPECT_EQ(EventsAfter(1), (std::vector<Event>{{s, FD_CONNECT, WSAECONNREFUSED}}));
}

// Follows one connection through four events: FD_CONNECT, FD_READ for "ab", FD_READ again after a
// partial recv, and FD_CLOSE. The "c" adds none, because no recv has happened since the first
// FD_READ.
TEST_F(WinsockTest, RecvReenablesReadAndTheCloseFollowsTheLastData) {
  Peer peer;
  w32::SOCKET s = Connect(peer.port);
  peer.Accept();
  peer.Write("ab");
  EventsAfter(2);
  peer.Write("c");
  EXPECT_EQ(EventsAfter(2).size(), 2u) << "more data, still no second FD_READ";
  char buffer[8];
  EXPECT_EQ(w32::recv(s, buffer, 1, 0), 1);
  EXPECT_EQ(EventsAfter(3).back(), (Event{s, FD_READ, 0})) << "data remains after a partial recv";
  // Takes the remaining "bc", so no data stands in the way of FD_CLOSE when the peer closes.
  EXPECT_EQ(w32::recv(s, buffer, sizeof buffer, 0), 2);
  peer.Close();
  EXPECT_EQ(EventsAfter(4).back(), (Event{s, FD_CLOSE, 0}));
  EXPECT_EQ(w32::recv(s, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(EventsAfter(4).size(), 4u) << "nothing after FD_CLOSE";
}

// The count must stay at the one FD_CONNECT although data and a close arrive after closesocket.
// The second closesocket shows that the handle is no longer valid.
TEST_F(WinsockTest, ClosesocketStopsEvents) {
  Peer peer;
  w32::SOCKET s = Connect(peer.port);
  peer.Accept();
  EventsAfter(1);
  EXPECT_EQ(w32::closesocket(s), 0);
  peer.Write("late");
  peer.Close();
  EXPECT_EQ(EventsAfter(1).size(), 1u);
  EXPECT_EQ(w32::closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, SendToAResetPeerFailsWithoutSignal) {
  Peer peer;
  w32::SOCKET s = Connect(peer.port);
  peer.Accept();
  peer.Reset();
  // Waits for FD_CONNECT and the FD_CLOSE of the reset, so that the send below is sure to meet a
  // connection already known to be dead.
  EventsAfter(2);
  EXPECT_EQ(w32::send(s, "QUIT\r\n", 6, 0), SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAECONNRESET);
}

// SetUp made the only startup, so this single cleanup is the last one and has to close the socket
// the test left open.
TEST_F(WinsockTest, CleanupClosesEverySocketAndLaterCallsFail) {
  Peer peer;
  w32::SOCKET s = Connect(peer.port);
  peer.Accept();
  ASSERT_EQ(w32::WSACleanup(), 0);
  char byte;
  // A blocking read on the peer's side: 0 means an orderly end of the stream, where a reset would
  // give -1.
  EXPECT_EQ(::recv(peer.fd, &byte, 1, 0), 0) << "the peer sees the close";
  EXPECT_EQ(w32::send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(w32::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(w32::WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(w32::WSACleanup(), SOCKET_ERROR);
}

// Together with SetUp's there are two startups, so one cleanup leaves one in force and the socket
// must still be open for closesocket to succeed.
TEST_F(WinsockTest, StartupsAreCountedAndOnlyTheLastCleanupCloses) {
  w32::WSADATA data;
  ASSERT_EQ(w32::WSAStartup(0x0101, &data), 0);
  w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(w32::WSACleanup(), 0);
  EXPECT_EQ(w32::closesocket(s), 0) << "one startup is still in force";
}

// The requested version has its major number in the low byte and its minor in the high byte, so
// 0x0001 asks for 1.0 and 0x0101 for 1.1.
struct VersionCase {
  const char* name;
  w32::WORD requested;
  int result;
};

class StartupVersion : public ::testing::TestWithParam<VersionCase> {};

// A request for 2.2 succeeds but is answered with 1.1, the highest version offered, while a
// request below 1.1 is refused.
TEST_P(StartupVersion, OffersOneOne) {
  w32::WSADATA data{};
  int result = w32::WSAStartup(GetParam().requested, &data);
  EXPECT_EQ(result, GetParam().result);
  if (result == 0) {
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0101);
    // Takes back this test's own startup, as the fixture has no TearDown to do it.
    EXPECT_EQ(w32::WSACleanup(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, StartupVersion,
                         ::testing::Values(VersionCase{"OneDotOne", 0x0101, 0}, VersionCase{"TwoDotTwo", 0x0202, 0},
                                           VersionCase{"OneDotZero", 0x0001, WSAVERNOTSUPPORTED},
                                           VersionCase{"ZeroDotZero", 0x0000, WSAVERNOTSUPPORTED}),
                         test_support::CaseName());

TEST(WinsockBeforeStartup, CallsFailWithNotInitialised) {
  // Undoes startups that earlier tests in the same process may have left, since the count is
  // shared.
  while (w32::WSACleanup() == 0) {
  }
  // Clears the last error, so that the code read below must have been set by the socket call.
  w32::WSASetLastError(0);
  EXPECT_EQ(w32::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(w32::WSAGetLastError(), WSANOTINITIALISED);
  w32::addrinfo* answer = nullptr;
  // getaddrinfo returns its error code directly instead of through WSAGetLastError, and must leave
  // the result pointer null.
  EXPECT_EQ(w32::getaddrinfo("localhost", nullptr, nullptr, &answer), WSANOTINITIALISED);
  EXPECT_EQ(answer, nullptr);
}

struct AddressCase {
  const char* name;
  const char* text;
  w32::u_long address;  // network order
};

// Text that is not an address gives INADDR_NONE. The expected values are written in host order and
// turned by htonl: 0xC0000207 is 192, 0, 2, 7.
class InetAddr : public ::testing::TestWithParam<AddressCase> {};

TEST_P(InetAddr, ParsesDottedIpv4) { EXPECT_EQ(w32::inet_addr(GetParam().text), GetParam().address); }

INSTANTIATE_TEST_SUITE_P(Texts, InetAddr,
                         ::testing::Values(AddressCase{"Dotted", "192.0.2.7", htonl(0xC0000207)},
                                           AddressCase{"Loopback", "127.0.0.1", htonl(0x7F000001)},
                                           AddressCase{"HostName", "mail.example", INADDR_NONE},
                                           AddressCase{"Empty", "", INADDR_NONE},
                                           AddressCase{"PartAbove255", "1.2.3.256", INADDR_NONE}),
                         test_support::CaseName());

// A null list gives an empty vector, so a failed lookup compares equal to a case that expects no
// addresses. NI_NUMERICHOST keeps getnameinfo from looking up a name for the address.
std::vector<std::string> NumericAddresses(const w32::addrinfo* answer) {
  std::vector<std::string> texts;
  for (; answer; answer = answer->ai_next) {
    char text[NI_MAXHOST];
    EXPECT_EQ(w32::getnameinfo(answer->ai_addr, static_cast<int>(answer->ai_addrlen), text, sizeof text, nullptr, 0,
                               NI_NUMERICHOST),
              0);
    texts.push_back(text);
  }
  return texts;
}

// Naming the stream type matters: without it getaddrinfo may list the same address once for each
// socket type. AF_UNSPEC admits both IPv4 and IPv6.
w32::addrinfo StreamHints(int flags) {
  w32::addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  return hints;
}

struct LookupCase {
  const char* name;
  const char* node;
  int flags;
  int error;
  std::vector<std::string> addresses;
};

// Prints the name, so that a failure report does not show the struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// Has a startup of its own instead of using WinsockTest, because lookups need no window or events.
class Lookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  void SetUp() override {
    w32::WSADATA data;
    ASSERT_EQ(w32::WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override { w32::WSACleanup(); }
};

TEST_P(Lookup, AnswersBothFamiliesInOrderOrFailsFast) {
  const LookupCase& c = GetParam();
  w32::addrinfo hints = StreamHints(c.flags);
  w32::addrinfo* answer = nullptr;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(w32::getaddrinfo(c.node, nullptr, &hints, &answer), c.error);
  // Half a second is the limit for failures too, so a reserved or non-numeric name cannot be left
  // waiting on a slow name server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(NumericAddresses(answer), c.addresses);
  for (w32::addrinfo* a = answer; a; a = a->ai_next) EXPECT_EQ(a->ai_socktype, SOCK_STREAM);
  w32::freeaddrinfo(answer);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Lookup,
    ::testing::Values(LookupCase{"DottedIpv4", "192.0.2.7", AI_NUMERICHOST, 0, {"192.0.2.7"}},
                      LookupCase{"Ipv6Loopback", "::1", AI_NUMERICHOST, 0, {"::1"}},
                      LookupCase{"NameIsNotNumeric", "localhost", AI_NUMERICHOST, WSAHOST_NOT_FOUND, {}},
                      LookupCase{"InvalidDomain", "no-such-host.invalid", 0, WSAHOST_NOT_FOUND, {}}),
    test_support::CaseName());

// The hook supplies the addresses for one name, IPv6 first, and that order must survive into the
// list. A name for which it returns false must end as not found.
TEST_F(WinsockTest, TheResolverHookAnswersNamesWithItsAddressesInTheirOrder) {
  platform_testing::SetResolverHook([](const std::string& name, std::vector<std::string>* addresses) {
    if (name != "two.test") return false;
    *addresses = {"::1", "127.0.0.1"};
    return true;
  });
  w32::addrinfo hints = StreamHints(0);
  w32::addrinfo* answer = nullptr;
  EXPECT_EQ(w32::getaddrinfo("two.test", nullptr, &hints, &answer), 0);
  EXPECT_EQ(NumericAddresses(answer), (std::vector<std::string>{"::1", "127.0.0.1"}));
  w32::freeaddrinfo(answer);
  EXPECT_EQ(w32::getaddrinfo("other.test", nullptr, &hints, &answer), WSAHOST_NOT_FOUND);
  // The hook would otherwise stay set and answer lookups made after this test.
  platform_testing::SetResolverHook(nullptr);
}

TEST_F(WinsockTest, ConnectsToAnIpv6Loopback) {
  int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the system for a free one, read back by getsockname below.
  sockaddr_in6 bound{};
  bound.sin6_family = AF_INET6;
  bound.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof bound;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&bound), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);

  w32::addrinfo hints = StreamHints(AI_NUMERICHOST);
  w32::addrinfo* answer = nullptr;
  ASSERT_EQ(w32::getaddrinfo("::1", nullptr, &hints, &answer), 0);
  // The lookup had no service, so its port is empty and is filled in here. Both fields are in
  // network order, so the value is copied without conversion.
  reinterpret_cast<sockaddr_in6*>(answer->ai_addr)->sin6_port = bound.sin6_port;
  w32::SOCKET s = w32::socket(answer->ai_family, answer->ai_socktype, answer->ai_protocol);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(w32::WSAAsyncSelect(s, window, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  int result = w32::connect(s, answer->ai_addr, static_cast<int>(answer->ai_addrlen));
  // A loopback connect may finish at once or still be under way. Either way exactly one FD_CONNECT
  // has to follow.
  EXPECT_TRUE(result == 0 || w32::WSAGetLastError() == WSAEWOULDBLOCK);
  EXPECT_TRUE(platform_testing::PumpUntil([] { return !Events().empty(); }, 2000));
  EXPECT_EQ(Events(), (std::vector<Event>{{s, FD_CONNECT, 0}}));
  w32::freeaddrinfo(answer);
  w32::closesocket(s);
  ::close(listener);
}

// Looks through the process's own descriptors in /proc, so sockets that the layer opens for itself
// are checked as well. A descriptor without the flag would be inherited by a program started with
// exec.
TEST_F(WinsockTest, EverySocketIsCloseOnExec) {
  Peer peer;
  Connect(peer.port);
  DIR* dir = opendir("/proc/self/fd");
  int sockets = 0;
  while (dirent* entry = readdir(dir)) {
    // readlink writes no terminator; the zeroed buffer and the length one short of it keep the
    // text terminated.
    char target[64] = {0};
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // Skips what is not a socket; "." and ".." drop out here too, because readlink fails on a
    // directory.
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || strncmp(target, "socket:", 7) != 0) continue;
    ++sockets;
    EXPECT_TRUE(fcntl(atoi(entry->d_name), F_GETFD) & FD_CLOEXEC) << link;
  }
  closedir(dir);
  // At least the peer's listener and the connecting socket must have been seen, so the test cannot
  // pass by finding nothing.
  EXPECT_GE(sockets, 2);
}

}  // namespace

namespace {

// SIO_KEEPALIVE_VALS's times in milliseconds become the socket's whole seconds, at least one; off turns them off.
struct KeepAliveCase {
  const char* name;
  w32::tcp_keepalive values;
  int on, idle, interval;  // what the socket then holds (idle and interval only when on)
};
void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.name; }

// Each case gives on or off, idle time and interval. 90500 ms becomes 90 seconds and 1999 ms
// becomes 1, while 10 ms and 0 would round down to zero and are raised to 1.
const KeepAliveCase kKeepAliveCases[] = {
    {"MinuteAndTenSeconds", {1, 60000, 10000}, 1, 60, 10},
    {"PartsOfASecondRoundDown", {1, 90500, 1999}, 1, 90, 1},
    {"LessThanASecondIsOne", {1, 10, 0}, 1, 1, 1},
    {"Off", {0, 60000, 10000}, 0, 0, 0},
};

class KeepAlives : public WinsockTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAlives, SetTheSocketsOptions) {
  const KeepAliveCase& c = GetParam();
  w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  w32::tcp_keepalive values = c.values;
  // Starts at a value other than zero, so that the check below proves WSAIoctl wrote it.
  w32::DWORD returned = 7;
  ASSERT_EQ(w32::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr), 0);
  EXPECT_EQ(returned, 0u);
  // The options are read from the kernel through the real descriptor, so the test sees what was
  // set and not what the layer says about it.
  int fd = platform_testing::SocketDescriptor(s);
  int on = -1, idle = 0, interval = 0;
  socklen_t size = sizeof on;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
  EXPECT_EQ(on, c.on);
  if (c.on) {
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size), 0);
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size), 0);
    EXPECT_EQ(idle, c.idle);
    EXPECT_EQ(interval, c.interval);
  }
  w32::closesocket(s);
}

INSTANTIATE_TEST_SUITE_P(Values, KeepAlives, ::testing::ValuesIn(kKeepAliveCases), test_support::CaseName());

// Checks the refusals one by one: another control code, an overlapped pointer, an input shorter
// than the structure, and a closed socket. The two unsupported uses give WSAEINVAL, the short
// input WSAEFAULT.
TEST_F(WinsockTest, IoctlTakesOnlyTheKeepAliveControlWithoutOverlap) {
  w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, 0);
  w32::tcp_keepalive values = {1, 60000, 10000};
  w32::DWORD returned = 0;
  int overlapped = 0;
  EXPECT_EQ(w32::WSAIoctl(s, 0x4004667f, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(w32::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, &overlapped, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(w32::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, 4, nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAEFAULT);
  w32::closesocket(s);
  EXPECT_EQ(w32::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(w32::WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace

namespace {

// A listening socket in async-select mode on a free port of 127.0.0.1, and that port.
w32::SOCKET Listen(w32::HWND window, int* port) {
  w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  w32::sockaddr_in address = Loopback(0);
  EXPECT_EQ(w32::bind(s, reinterpret_cast<w32::sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(w32::listen(s, 4), 0);
  // FD_READ and FD_CLOSE are asked for on the listener because sockets it accepts take over its
  // event selection.
  EXPECT_EQ(w32::WSAAsyncSelect(s, window, kSocketMessage, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
  // getsockname reads this as the buffer's size and writes back the size it used.
  int length = sizeof address;
  EXPECT_EQ(w32::getsockname(s, reinterpret_cast<w32::sockaddr*>(&address), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof address));
  EXPECT_EQ(address.sin_addr.s_addr, w32::inet_addr("127.0.0.1"));
  *port = ntohs(address.sin_port);
  return s;
}

// A plain POSIX client connecting to the port.
int Dial(int port) {
  // Succeeds as soon as the kernel has queued the connection, before the listener calls accept.
  // The caller closes the descriptor; a refused connection gives -1.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// accept is to FD_ACCEPT what recv is to FD_READ: two waiting connections give one event, and the
// first accept brings the second event because a connection still waits.
TEST_F(WinsockTest, ListenerGetsOneAcceptUntilAcceptIsCalled) {
  int port = 0;
  w32::SOCKET listener = Listen(window, &port);
  ASSERT_GT(port, 0);
  int first = Dial(port), second = Dial(port);
  EXPECT_EQ(EventsAfter(1), (std::vector<Event>{{listener, FD_ACCEPT, 0}})) << "two waiting, one FD_ACCEPT";
  w32::sockaddr_in peer{};
  int length = sizeof peer;
  w32::SOCKET accepted = w32::accept(listener, reinterpret_cast<w32::sockaddr*>(&peer), &length);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_addr.s_addr, w32::inet_addr("127.0.0.1"));
  EXPECT_EQ(EventsAfter(2).back(), (Event{listener, FD_ACCEPT, 0})) << "the second connection still waits";
  EXPECT_NE(w32::accept(listener, nullptr, nullptr), INVALID_SOCKET);
  // The queue is empty by now, and the listener is non-blocking, so accept has to fail at once
  // instead of waiting.
  EXPECT_EQ(w32::accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(w32::WSAGetLastError(), WSAEWOULDBLOCK);
  ::close(first);
  ::close(second);
}

// The accepted socket never calls WSAAsyncSelect itself, yet its FD_READ and FD_CLOSE must reach
// the same window under its own handle. The three events are the listener's FD_ACCEPT followed by
// these two.
TEST_F(WinsockTest, AcceptedSocketHasItsListenersEvents) {
  int port = 0;
  w32::SOCKET listener = Listen(window, &port);
  int client = Dial(port);
  EventsAfter(1);
  w32::SOCKET accepted = w32::accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  ::send(client, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
  EXPECT_EQ(EventsAfter(2).back(), (Event{accepted, FD_READ, 0}));
  char buffer[64];
  // The whole request of 18 bytes is read, leaving no data to hold back the FD_CLOSE expected
  // later.
  EXPECT_EQ(w32::recv(accepted, buffer, sizeof buffer, 0), 18);
  EXPECT_EQ(w32::send(accepted, "HTTP/1.1 200 OK\r\n\r\n", 19, 0), 19);
  EXPECT_EQ(::recv(client, buffer, sizeof buffer, 0), 19);
  ::close(client);
  EXPECT_EQ(EventsAfter(3).back(), (Event{accepted, FD_CLOSE, 0}));
  EXPECT_EQ(w32::closesocket(accepted), 0);
}

TEST_F(WinsockTest, ClosedListenerRefusesTheNextConnection) {
  int port = 0;
  w32::SOCKET listener = Listen(window, &port);
  EXPECT_EQ(w32::closesocket(listener), 0);
  EXPECT_EQ(Dial(port), -1);
  // Zero events are there from the start, so this goes straight to the 100 ms watch for an
  // FD_ACCEPT that must not come.
  EXPECT_EQ(EventsAfter(0).size(), 0u);
}

// A call that must fail on a fresh, unbound socket, and the code it must leave behind.
struct ListenerMisuse {
  const char* name;
  int (*call)(w32::SOCKET s);
  int error;
};

class ListenerMisuses : public WinsockTest, public ::testing::WithParamInterface<ListenerMisuse> {};

TEST_P(ListenerMisuses, FailWithWinsocksCodes) {
  w32::SOCKET s = w32::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(GetParam().call(s), SOCKET_ERROR);
  // Read before closesocket, which could replace the last error.
  EXPECT_EQ(w32::WSAGetLastError(), GetParam().error);
  w32::closesocket(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerMisuses,
    ::testing::Values(
        ListenerMisuse{"AcceptWithoutListen",
                       [](w32::SOCKET s) { return w32::accept(s, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
                       WSAEINVAL},
        ListenerMisuse{"BindWithAShortAddress",
                       [](w32::SOCKET s) {
                         w32::sockaddr_in address = Loopback(0);
                         // Four bytes are fewer than an IPv4 address structure needs, so bind must
                         // refuse by the length alone.
                         return w32::bind(s, reinterpret_cast<w32::sockaddr*>(&address), 4);
                       },
                       WSAEFAULT},
        ListenerMisuse{"BindToAPortInUse",
                       [](w32::SOCKET s) {
                         static Peer peer;  // listening on its port for the whole run
                         w32::sockaddr_in address = Loopback(peer.port);
                         return w32::bind(s, reinterpret_cast<w32::sockaddr*>(&address), sizeof address);
                       },
                       WSAEADDRINUSE},
        ListenerMisuse{"GetsocknameWithAShortBuffer",
                       [](w32::SOCKET s) {
                         w32::sockaddr_in address{};
                         // The buffer itself is large enough; the stated length is what makes the
                         // call fail.
                         int length = 4;
                         return w32::getsockname(s, reinterpret_cast<w32::sockaddr*>(&address), &length);
                       },
                       WSAEFAULT},
        ListenerMisuse{"ClosedSocket",
                       [](w32::SOCKET s) {
                         // Closes the test's socket early, so the test's own closesocket
                         // afterwards fails, and its result is not looked at.
                         w32::closesocket(s);
                         return w32::listen(s, 1);
                       },
                       WSAENOTSOCK}),
    test_support::CaseName());
