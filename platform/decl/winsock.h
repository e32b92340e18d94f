// Socket library 1.1 with window-message notification, and the protocol-independent look-up of 2.2.
#pragma once
#include "base.h"

namespace w32 {

typedef uint16_t u_short;
typedef unsigned int u_int;
typedef uint32_t u_long;
typedef UINT_PTR SOCKET;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

struct in_addr {
  u_long s_addr;
};
struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};
// An answer of getaddrinfo, in Winsock's field order. Families are the layer's own values:
// the program only passes them back to socket() and the address to connect().
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfo* ai_next;
};
typedef addrinfo ADDRINFOA;

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
SOCKET socket(int af, int type, int protocol);
u_long inet_addr(const char* text);
// Returns 0 or a WSA error code; safe on any thread. AI_NUMERICHOST is the only flag.
int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result);
void freeaddrinfo(struct addrinfo* answer);
// The address as numeric text (NI_NUMERICHOST is the only mode); returns 0 or a WSA error code.
int getnameinfo(const struct sockaddr* address, int length, char* host, DWORD hostCapacity, char* service,
                DWORD serviceCapacity, int flags);
int WSAAsyncSelect(SOCKET s, HWND hwnd, u_int msg, LONG events);
int connect(SOCKET s, const struct sockaddr* name, int nameLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int closesocket(SOCKET s);
// A listening socket (IPv4 only: the sign-in's loopback redirect). bind then listen; with FD_ACCEPT
// selected, one FD_ACCEPT while a connection waits, and no other until accept is called. An accepted
// socket has the listening socket's async-select registration, as in Winsock.
int bind(SOCKET s, const struct sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength);
// The bound address (IPv4 only), its port chosen by the system when bound to port 0.
int getsockname(SOCKET s, struct sockaddr* name, int* nameLength);

// WSAIoctl's one control: TCP keep-alives, their idle time and probe interval in milliseconds.
struct tcp_keepalive {
  u_long onoff;
  u_long keepalivetime;
  u_long keepaliveinterval;
};
// Only SIO_KEEPALIVE_VALS, and no overlapped call: overlapped and completion must be null.
int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
             void* overlapped, void* completion);

// Parenthesised names: system headers may define these as function-like macros.
inline u_short(htons)(u_short v) { return (u_short)((v << 8) | (v >> 8)); }
inline u_short(ntohs)(u_short v) { return (htons)(v); }
inline u_long(ntohl)(u_long v) { return __builtin_bswap32(v); }

}  // namespace w32

#define INVALID_SOCKET ((w32::SOCKET)(~0))
#define SOCKET_ERROR (-1)
#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef IPPROTO_TCP
#define IPPROTO_TCP 6
#endif
#ifndef AF_UNSPEC
#define AF_UNSPEC 0
#endif
#ifndef AI_NUMERICHOST
#define AI_NUMERICHOST 0x04
#endif
#ifndef NI_NUMERICHOST
#define NI_NUMERICHOST 0x02
#endif
#ifndef NI_MAXHOST
#define NI_MAXHOST 1025
#endif
#ifndef INADDR_NONE
#define INADDR_NONE 0xffffffffUL
#endif
#ifndef INADDR_ANY
#define INADDR_ANY 0x00000000UL
#endif

#define SIO_KEEPALIVE_VALS 0x98000004UL

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAGETSELECTEVENT(l) LOWORD(l)
#define WSAGETSELECTERROR(l) HIWORD(l)
#define WSAMAKESELECTREPLY(event, error) ((w32::LPARAM)(w32::DWORD)MAKELONG(event, error))

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
