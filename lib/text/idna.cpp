// International host names to their ASCII form through libidn2, where the
// build has it.
#include "pxnet/idna.h"

#include <algorithm>
#include <cstdint>

#if defined(PXNET_HAVE_LIBIDN2)
#include <idn2.h>
#endif

namespace pxnet {

namespace {

bool IsAscii(const std::string& Name) {
  return std::all_of(Name.begin(), Name.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

#if defined(PXNET_HAVE_LIBIDN2)
// The mapping folds wide forms of '/', ':', '@' and the like into ASCII;
// a converted name holds only what a host name may.
bool HostNameBytes(const std::string& Ascii) {
  return std::all_of(Ascii.begin(), Ascii.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
           C == '_';
  });
}

int Lookup(const std::string& Name, int Flags, std::string& Ascii) {
  uint8_t* Converted = nullptr;
  const int Result = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(Name.c_str()), &Converted, Flags);
  if (Result == IDN2_OK) Ascii = reinterpret_cast<const char*>(Converted);
  idn2_free(Converted);
  return Result;
}
#endif

}  // namespace

bool HostNameToAscii(const std::string& Name, std::string& Ascii, std::string& Failure) {
  if (IsAscii(Name)) {
    Ascii = Name;
    return true;
  }
  if (Name.find('\0') != std::string::npos) {
    Failure = "a host name cannot hold a NUL byte";
    return false;
  }
#if defined(PXNET_HAVE_LIBIDN2)
  // Non-transitional first, so that "ß" and the joiners keep their own
  // encodings; a name that only the older transitional mapping accepts
  // (a joiner out of its context) gets that mapping.
  const int Strict = Lookup(Name, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, Ascii);
  if (Strict != IDN2_OK && Lookup(Name, IDN2_TRANSITIONAL, Ascii) != IDN2_OK) {
    Failure = idn2_strerror(Strict);
    return false;
  }
  if (!Ascii.empty() && HostNameBytes(Ascii)) return true;
  Failure = "it maps to '" + Ascii + "', which is no host name";
#else
  Failure = "international host names are not supported by this build";
#endif
  return false;
}

std::string AsciiHostName(const std::string& Name) {
  std::string Ascii, Failure;
  return HostNameToAscii(Name, Ascii, Failure) ? Ascii : Name;
}

}  // namespace pxnet
