// Address records from host and port texts and back, through the socket
// API binding: the address-info path when the binding has it for the
// family, otherwise the classic IPv4 lookups.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "pxnet/sockapi.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// Network order is big-endian; the fallbacks serve while nothing is bound.
uint16_t SwapToNet16(uint16_t Value) {
  if constexpr (std::endian::native == std::endian::big) return Value;
  return static_cast<uint16_t>((Value >> 8) | (Value << 8));
}
uint16_t HostToNet16(uint16_t Value) { return htons != nullptr ? htons(Value) : SwapToNet16(Value); }
uint16_t NetToHost16(uint16_t Value) { return ntohs != nullptr ? ntohs(Value) : SwapToNet16(Value); }

bool IsAsciiDigit(char C) { return C >= '0' && C <= '9'; }
bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

enum class TPortForm { Number, ServiceName, Invalid };

// What a port text may be: decimal digits with a value of 0 to 65535, or a
// service name (letters, digits and "-", with at least one letter) for the
// resolver to look up. Anything else is refused here, because both
// resolvers would read it too kindly: getaddrinfo keeps the low 16 bits of
// any number (99999 becomes 34463) and skips a leading sign or space, and
// the classic path turns every text it cannot read into port 0.
TPortForm ClassifyPort(const std::string& Port, uint16_t& Number) {
  Number = 0;
  if (Port.empty()) return TPortForm::Invalid;
  if (std::all_of(Port.begin(), Port.end(), IsAsciiDigit)) {
    uint32_t Value = 0;
    for (char C : Port) {
      Value = Value * 10 + static_cast<uint32_t>(C - '0');
      if (Value > 65535) return TPortForm::Invalid;
    }
    Number = static_cast<uint16_t>(Value);
    return TPortForm::Number;
  }
  const bool NameBytes = std::all_of(Port.begin(), Port.end(), [](char C) {
    return IsAsciiLetter(C) || IsAsciiDigit(C) || C == '-';
  });
  if (NameBytes && std::any_of(Port.begin(), Port.end(), IsAsciiLetter))
    return TPortForm::ServiceName;
  return TPortForm::Invalid;
}

// The classic resolver's entries share the library's result buffers, so
// the whole step runs under SockApiCS.
int SetVarSinClassic(TVarSin& Sin, const std::string& IP, const std::string& Port,
                     TPortForm Form, uint16_t PortNumber, int SockProtocol) {
  if (inet_addr == nullptr || getprotobynumber == nullptr || getservbyname == nullptr ||
      gethostbyname == nullptr)
    return WSANOTINITIALISED;
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  int Result = 0;
  Sin.v4.sin_family = AF_INET;

  if (Form == TPortForm::ServiceName) {
    servent* Service = nullptr;
    if (const protoent* Proto = getprotobynumber(SockProtocol))
      Service = getservbyname(Port.c_str(), Proto->p_name);
    // An unknown name fails as it does on the address-info path, instead
    // of becoming port 0.
    if (Service == nullptr) {
      std::memset(&Sin, 0, sizeof(Sin));
      return WSATYPE_NOT_FOUND;
    }
    Sin.v4.sin_port = static_cast<uint16_t>(Service->s_port);  // already in network order
  } else {
    Sin.v4.sin_port = HostToNet16(PortNumber);
  }

  if (IP == cBroadcast) {
    Sin.v4.sin_addr = INADDR_BROADCAST;
    return Result;
  }
  Sin.v4.sin_addr = inet_addr(IP.c_str());
  if (Sin.v4.sin_addr == INADDR_NONE) {
    const hostent* Host = gethostbyname(IP.c_str());
    if (Host != nullptr && Host->h_addrtype == AF_INET && Host->h_length == 4 &&
        Host->h_addr_list != nullptr && Host->h_addr_list[0] != nullptr) {
      std::memcpy(&Sin.v4.sin_addr, Host->h_addr_list[0], 4);
    } else {
      // A failed lookup is an error even if the library left no code.
      Result = WSAGetLastError != nullptr ? WSAGetLastError() : 0;
      if (Result == 0) Result = WSAHOST_NOT_FOUND;
    }
  }
  return Result;
}

// "localhost", a name under it, each with a final dot or not, in any case:
// the loopback of either family, whatever the hosts file says (RFC 6761),
// so that an IPv6-only request for localhost finds ::1 where the file
// names 127.0.0.1 alone.
bool IsLoopbackName(std::string Name) {
  if (!Name.empty() && Name.back() == '.') Name.pop_back();
  std::transform(Name.begin(), Name.end(), Name.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; });
  constexpr std::string_view kName = "localhost";
  return Name == kName || (Name.size() > kName.size() && Name.ends_with(".localhost"));
}

// One address-info lookup into Sin; returns 0 or the lookup's error code.
int GetAddr(const std::string& IP, const std::string& Port, addrinfo Hint, TVarSin& Sin) {
  std::memset(&Sin, 0, sizeof(Sin));
  addrinfo* List = nullptr;
  int Result;
  if (Hint.ai_socktype == SOCK_RAW) {
    Hint.ai_socktype = 0;
    Hint.ai_protocol = 0;
    Result = getaddrinfo(IP.c_str(), nullptr, &Hint, &List);
  } else if (IP == cAnyHost || IP == c6AnyHost) {
    Hint.ai_flags = AI_PASSIVE;
    Result = getaddrinfo(nullptr, Port.c_str(), &Hint, &List);
  } else if (IP == cLocalhost || IP == c6Localhost || IsLoopbackName(IP)) {
    // Without a node name the answer is the hint family's loopback address.
    Result = getaddrinfo(nullptr, Port.c_str(), &Hint, &List);
  } else {
    Result = getaddrinfo(IP.c_str(), Port.c_str(), &Hint, &List);
  }
  if (Result == 0 && List != nullptr && List->ai_addr != nullptr) {
    const size_t Len = std::min<size_t>(List->ai_addrlen, sizeof(Sin));
    std::memcpy(&Sin, List->ai_addr, Len);
  }
  if (List != nullptr) freeaddrinfo(List);
  return Result;
}

int SetVarSinAddressInfo(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family,
                         int SockProtocol, int SockType, bool PreferIP4) {
  addrinfo First{};
  addrinfo Second{};
  const bool TwoPasses = Family == AF_UNSPEC;
  if (TwoPasses) {
    First.ai_family = PreferIP4 ? AF_INET : AF_INET6;
    Second.ai_family = PreferIP4 ? AF_INET6 : AF_INET;
  } else {
    First.ai_family = Family;
  }
  First.ai_socktype = Second.ai_socktype = SockType;
  First.ai_protocol = Second.ai_protocol = SockProtocol;

  TVarSin Found;
  int Result = GetAddr(IP, Port, First, Found);
  Sin = Found;
  if (Result != 0 && TwoPasses) {
    Result = GetAddr(IP, Port, Second, Found);
    if (Result == 0) Sin = Found;
  }
  return Result;
}

}  // namespace

bool PortTextUsable(const std::string& Port) {
  uint16_t Number = 0;
  return ClassifyPort(Port, Number) != TPortForm::Invalid;
}

int SetVarSin(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family,
              int SockProtocol, int SockType, bool PreferIP4) {
  std::memset(&Sin, 0, sizeof(Sin));
  uint16_t PortNumber = 0;
  const TPortForm Form = ClassifyPort(Port, PortNumber);
  if (Form == TPortForm::Invalid) return WSAEADDRNOTAVAIL;
  if (!IsNewApi(Family)) return SetVarSinClassic(Sin, IP, Port, Form, PortNumber, SockProtocol);
  // The resolver gets the number as it was checked ("0080" as "80").
  const std::string Service = Form == TPortForm::Number ? std::to_string(PortNumber) : Port;
  return SetVarSinAddressInfo(Sin, IP, Service, Family, SockProtocol, SockType, PreferIP4);
}

std::string GetSinIP(const TVarSin& Sin) {
  if (!IsNewApi(Sin.family())) {
    in_addr Addr{};
    Addr.s_addr = Sin.v4.sin_addr;
    const char* Text = inet_ntoa != nullptr ? inet_ntoa(Addr) : nullptr;
    return Text != nullptr ? std::string(Text) : std::string();
  }
  char Host[NI_MAXHOST] = {};
  char Serv[NI_MAXSERV] = {};
  const int Result = getnameinfo(reinterpret_cast<const sockaddr*>(&Sin),
                                 static_cast<socklen_t>(SizeOfVarSin(Sin)), Host, sizeof(Host),
                                 Serv, sizeof(Serv), NI_NUMERICHOST | NI_NUMERICSERV);
  return Result == 0 ? std::string(Host) : std::string();
}

int GetSinPort(const TVarSin& Sin) { return NetToHost16(Sin.v4.sin_port); }

}  // namespace pxnet
