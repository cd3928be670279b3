// The socket layer as library users see it: the name of the socket
// library loaded at run time, the address record built from host and port
// texts, and the name, port and address lookups.
//
// No system header is included here: the binding itself, with the
// system's socket headers and its procedure variables, is private to the
// library (lib/sockapi/sockapi_binding.h).
#pragma once

#include <cstdint>
#include <string>

#include "pxnet/export.h"
#include "pxnet/socktypes.h"
#include "pxnet/textutil.h"

namespace pxnet {

// File name of the socket library loaded at start-up; a setting.
extern PXNET_API std::string DLLStackName;
// The supplement library searched for the address-info calls when the
// main library lacks them; a setting, empty by default (none).
extern PXNET_API std::string DLLWship6;
constexpr int WinsockLevel = 0x0202;

PXNET_API bool InitSocketInterface(const std::string& Stack);
PXNET_API bool DestroySocketInterface();
PXNET_API bool IsNewApi(int Family);
PXNET_API std::string GetHostName();

// Address records from host and port texts, and back (the resolver).
// Family, protocol and type take the system's numbers (AF_INET, ...).
PXNET_API int SetVarSin(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family,
                        int SockProtocol, int SockType, bool PreferIP4);
PXNET_API std::string GetSinIP(const TVarSin& Sin);
PXNET_API int GetSinPort(const TVarSin& Sin);

// Name, port and address lookups. They never fail loudly: a name that
// resolves to nothing gives the single address "0.0.0.0", an unknown
// service port 0, an address without a name the address itself.
PXNET_API void ResolveNameToIP(const std::string& Name, int Family, int SockProtocol, int SockType,
                               TStringList& IPList);
PXNET_API uint16_t ResolvePort(const std::string& Port, int Family, int SockProtocol, int SockType);
PXNET_API std::string ResolveIPToName(const std::string& IP, int Family, int SockProtocol, int SockType);

// Start-up and shut-down of this module: the lock and the IPv6 constants.
PXNET_API void SockApiStartup();
PXNET_API void SockApiShutdown();

}  // namespace pxnet
