// Translations of the system's error numbers into the Windows socket
// numbering that every socket object reports.
#include <cerrno>

#include "sockapi_binding.h"

namespace pxnet {

// Several system errors share one result, so the translation cannot be reversed. Zero stays zero,
// which the two resolver translations below test for when they pass errno through here.
int ErrnoToWSA(int Errno) {
  switch (Errno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same number
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Writing to a connection the peer has closed gives EPIPE here; it is folded into the reset
    // code, so callers test one code for a lost connection.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    // No counterpart: the number is kept, so the error text shows it.
    default: return Errno;
  }
}

// Takes the value getaddrinfo returns, which has its own numbering apart from errno. EAI_SYSTEM
// alone reads errno, so call this before another library call can change it.
int EaiToWSA(int Eai) {
  switch (Eai) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    // The name is known but has no address, or none in the family asked for, which is kept apart
    // from a name that does not exist.
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_OVERFLOW: return WSAEFAULT;
    case EAI_SYSTEM: {
      // A failure must never read as success, even if errno was not set.
      const int Code = ErrnoToWSA(errno);
      // With errno ECONNREFUSED the result is WSAECONNREFUSED; with errno 0 it is WSANO_RECOVERY.
      return Code != 0 ? Code : WSANO_RECOVERY;
    }
    // Unlike in ErrnoToWSA, an unknown number is not passed on: it belongs to the resolver's
    // numbering and would be misread as an errno.
    default: return WSANO_RECOVERY;
  }
}

// Takes h_errno, the error variable of the older gethostbyname family.
int HErrnoToWSA(int HErrno) {
  switch (HErrno) {
    case 0: return 0;
    case HOST_NOT_FOUND: return WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return WSATRY_AGAIN;
    case NO_RECOVERY: return WSANO_RECOVERY;
    case NO_DATA: return WSANO_DATA;
    // The resolver left its cause in errno, so the same rule applies as for EAI_SYSTEM: an unset
    // errno still gives a failure.
    case NETDB_INTERNAL: {
      const int Code = ErrnoToWSA(errno);
      return Code != 0 ? Code : WSANO_RECOVERY;
    }
    default: return WSANO_RECOVERY;
  }
}

}  // namespace pxnet
