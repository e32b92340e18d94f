// The socket library's error codes: errno and resolver failures mapped to their WSA equivalents.
#include <netdb.h>

#include <cerrno>

#include "winsock/winsock_internal.h"

namespace layer {

// Translates POSIX failures into Winsock codes, so the rest of the library can report errors as
// its callers expect. One switch maps errno values, another maps getaddrinfo results and falls
// back on the first for system errors. The last function stores the translated errno as the
// calling thread's last error.
int WsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: case ENOTSOCK: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;  // a send to a peer that reset or went away
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    // An errno without a case also becomes WSAEINVAL, so that code alone does not prove a bad
    // argument.
    default: return WSAEINVAL;
  }
}

// Call only after a failure: 0 has no case and would come out as WSANO_RECOVERY.
int WsaErrorFromResolver(int error) {
  switch (error) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NODATA: case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    // EAI_SYSTEM leaves the real cause in errno, so nothing may overwrite errno between the
    // look-up and this call.
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

void SetLastErrorFromErrno() { w32::WSASetLastError(WsaErrorFromErrno(errno)); }

}  // namespace layer
