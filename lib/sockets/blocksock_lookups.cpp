// Name, port and address lookups, each with the address-info path and the
// older IPv4-only path of the socket library.
#include <cstdio>

#include "pxnet/blocksock.h"
#include "pxnet/iptext.h"
#include "pxnet/sockapi.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// Looks up addresses, ports and host names, with IsNewApi choosing for each call between
// getaddrinfo and the older IPv4 functions. The older ones return pointers into storage the
// library reuses, so the call and the reading of its result stay under SockApiCS together. The
// socket's methods pass their own family, protocol and type to the free functions. A failed lookup
// shows only as a fallback value: cAnyHost for a name, 0 for a port, the given text for a reverse
// lookup.
constexpr int kHostLen = 1025;  // NI_MAXHOST
constexpr int kServLen = 32;    // NI_MAXSERV

// Owns a list from getaddrinfo so that it is released on every path.
struct TAddrInfoList {
  addrinfo* List = nullptr;
  ~TAddrInfoList() {
    if (List && freeaddrinfo) freeaddrinfo(List);
  }
};

addrinfo Hints(int Flags, int SockProtocol, int SockType) {
  addrinfo h{};
  h.ai_flags = Flags;
  // Left open whatever family the caller wants; ResolveNameToIP filters the answers itself.
  h.ai_family = AF_UNSPEC;
  h.ai_socktype = SockType;
  h.ai_protocol = SockProtocol;
  return h;
}

}  // namespace

void ResolveNameToIP(const std::string& Name, int Family, int SockProtocol, int SockType,
                     TStringList& IPList) {
  IPList.Clear();
  if (!IsNewApi(Family)) {
    // Text that already is an IPv4 address is returned as given, without a lookup.
    if (inet_addr(Name.c_str()) != INADDR_NONE) {
      IPList.Add(Name);
    } else {
      std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
      if (hostent* Entry = gethostbyname(Name.c_str())) {
        for (char** a = Entry->h_addr_list; a && *a; ++a) {
          const auto* b = reinterpret_cast<const unsigned char*>(*a);
          char Text[16];
          std::snprintf(Text, sizeof(Text), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
          IPList.Add(Text);
        }
      }
    }
  } else {
    const addrinfo h = Hints(0, SockProtocol, SockType);
    TAddrInfoList Result;
    if (getaddrinfo(Name.c_str(), nullptr, &h, &Result.List) == 0) {
      for (addrinfo* n = Result.List; n; n = n->ai_next) {
        // An entry is skipped only when the other family was asked for by name; with AF_UNSPEC
        // both kinds stay, in the resolver's order.
        if ((Family == AF_INET6 && n->ai_family == AF_INET) ||
            (Family == AF_INET && n->ai_family == AF_INET6))
          continue;
        char Host[kHostLen] = {};
        char Serv[kServLen] = {};
        if (getnameinfo(n->ai_addr, n->ai_addrlen, Host, kHostLen, Serv, kServLen,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0)
          IPList.Add(Host);
      }
    }
  }
  // Keeps the list from being empty, so that ResolveName can take entry 0. A failed lookup
  // therefore reads as cAnyHost.
  if (IPList.Count() == 0) IPList.Add(cAnyHost);
}

uint16_t ResolvePort(const std::string& Port, int Family, int SockProtocol, int SockType) {
  uint16_t Result = 0;
  if (!PortTextUsable(Port)) return 0;
  if (!IsNewApi(Family)) {
    std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
    servent* Service = nullptr;
    // The service table is searched by protocol name, not number. "http" is found there, and its
    // port is turned from network order into 80; text without an entry, such as "8080", is then
    // read as a number, or gives 0.
    if (protoent* Proto = getprotobynumber(SockProtocol))
      Service = getservbyname(Port.c_str(), Proto->p_name);
    if (Service)
      Result = ntohs(static_cast<uint16_t>(Service->s_port));
    else
      Result = static_cast<uint16_t>(StrToIntDef(Port, 0));
  } else {
    const addrinfo h = Hints(AI_PASSIVE, SockProtocol, SockType);
    TAddrInfoList List;
    // No host is given, as only the port matters, and the first entry is enough to read it from.
    if (getaddrinfo(nullptr, Port.c_str(), &h, &List.List) == 0 && List.List) {
      const addrinfo* n = List.List;
      if (n->ai_family == AF_INET)
        Result = ntohs(reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_port);
      else if (n->ai_family == AF_INET6)
        Result = ntohs(reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_port);
    }
  }
  return Result;
}

std::string ResolveIPToName(const std::string& IP, int Family, int SockProtocol, int SockType) {
  // Any failure below leaves the given address as the answer.
  std::string Result = IP;
  if (!IsNewApi(Family)) {
    const uint32_t a = inet_addr(IP.c_str());
    if (a != INADDR_NONE) {
      std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
      // The address is passed as the four bytes inet_addr made, already in network order. The name
      // is copied while the lock is still held.
      if (hostent* Entry = gethostbyaddr(&a, 4, AF_INET)) Result = Entry->h_name;
    }
  } else {
    const addrinfo h = Hints(0, SockProtocol, SockType);
    TAddrInfoList List;
    if (getaddrinfo(IP.c_str(), nullptr, &h, &List.List) == 0 && List.List) {
      char Host[kHostLen] = {};
      char Serv[kServLen] = {};
      // Without NI_NAMEREQD an address that has no name still succeeds and gives its numeric text.
      if (getnameinfo(List.List->ai_addr, List.List->ai_addrlen, Host, kHostLen, Serv, kServLen,
                      NI_NUMERICSERV) == 0)
        Result = Host;
    }
  }
  return Result;
}

std::string TBlockSocket::LocalName() {
  std::string Result = GetHostName();
  if (Result.empty()) Result = cLocalhost;
  return Result;
}

void TBlockSocket::ResolveNameToIP(const std::string& Name, TStringList& IPList) {
  IPList.Clear();
  pxnet::ResolveNameToIP(Name, FamilyToAF(FFamily), GetSocketProtocol(), GetSocketType(), IPList);
  if (IPList.Count() == 0) IPList.Add(cAnyHost);
}

std::string TBlockSocket::ResolveName(const std::string& Name) {
  TStringList List;
  ResolveNameToIP(Name, List);
  return List[0];
}

uint16_t TBlockSocket::ResolvePort(const std::string& Port) {
  return pxnet::ResolvePort(Port, FamilyToAF(FFamily), GetSocketProtocol(), GetSocketType());
}

std::string TBlockSocket::ResolveIPToName(std::string IP) {
  // The reverse lookup starts from an address, so a host name is resolved first; if that fails,
  // cAnyHost is what gets looked up.
  if (!IsIP(IP) && !IsIP6(IP)) IP = ResolveName(IP);
  return pxnet::ResolveIPToName(IP, FamilyToAF(FFamily), GetSocketProtocol(), GetSocketType());
}

}  // namespace pxnet
