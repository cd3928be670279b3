// The SOCKS client's side of a proxied connect (greeting reply, user and
// password reply, request reply) on the fuzzer's bytes, played by a real
// proxy on 127.0.0.1 that sends them at once and then closes its side;
// and the reply decoder on the same bytes.
//
// Input: two bytes of choices, then what the proxy sends.
//   byte 0  bit 0     SOCKS4 (else SOCKS5)
//           bit 1     the client resolves the target itself (else the
//                     proxy does)
//           bits 2-3  the user name, from kUsers
//           bits 4-5  the password, from kPasswords
//           bits 6-7  the proxy writes in pieces of 0 (at once), 1, 7 or
//                     64 bytes
//   byte 1  bits 0-2  the target, from kTargets
//           bit 3     kMarker follows the proxy's bytes
//
// Every exchange is checked against a model of the protocol: which reply
// ends it, with which error and reply code, how many bytes the client
// takes, and what address and port a granted reply carries. After a
// granted connect every byte the proxy sent after its reply must still
// be readable, unchanged: a reply never takes more than it announces.
//
// With PXNET_FUZZ_VERBOSE set, each exchange's outcome is printed, to
// look at what a saved input does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "loopback_peer.h"
#include "socks_reference.h"
#include "pxnet/blocksock.h"
#include "pxnet/iptext.h"

using namespace pxnet;

namespace {

// The proxy closes its side after its bytes, so no read waits for the
// time-out; it only bounds a proxy that stalls.
constexpr int kSocksTimeoutMs = 1000;
constexpr int kReadTimeoutMs = 1000;
constexpr size_t kPieceSizes[] = {0, 1, 7, 64};
const std::string kMarker = "\x01MARKER-AFTER-THE-REPLY\x02";
// A user id with a NUL byte cannot go in a SOCKS4 request; a name or
// password over 255 bytes cannot go in a SOCKS5 one.
const std::string kUsers[] = {"", "u", std::string("us\0er", 5), std::string(256, 'u')};
const std::string kPasswords[] = {"", "pw", std::string(255, 'p'), std::string(256, 'p')};
// The names go to the proxy; a client that resolves itself is given only
// literals, so no lookup leaves the machine.
const std::string kTargets[] = {"example.com", "10.0.0.1",    "::1",
                                "fe80::1%2",   "2001:db8::5", "192.168.1.20",
                                std::string(255, 'n'), std::string(256, 'n')};
const std::string kLiteralTarget = "10.0.0.1";

struct Settings {
  bool Socks4 = false;
  bool ClientResolves = false;
  std::string User;
  std::string Password;
  std::string Target;
};

// What the exchange must end with.
struct Outcome {
  int Error = 0;
  int SocksError = 0;    // SocksLastError: 0 before any reply, -1 before a reply code
  size_t Taken = 0;      // bytes of the proxy's the client reads
  size_t ReplyFrom = 0;  // where the request's reply begins
  std::string IP;        // the granted reply's address
  std::string Port;
};

// The exchange with a proxy that sends S and then closes.
Outcome Model(const Settings& C, const std::string& S) {
  Outcome O;
  const auto Short = [&](size_t Need) { return S.size() < O.Taken + Need; };
  const auto Byte = [&](size_t I) { return static_cast<unsigned>(static_cast<uint8_t>(S[I])); };
  // Fields that do not fit their framing are refused before connecting.
  const bool SentAsName = !C.ClientResolves && !IsIP(C.Target);
  const bool Fits = C.Socks4 ? C.User.find('\0') == std::string::npos
                             : C.User.size() <= 255 && C.Password.size() <= 255 &&
                                   !(SentAsName && C.Target.size() > 255);
  if (!Fits) {
    O.Error = WSAEINVAL;
    return O;
  }
  const auto CutShort = [&](Outcome& R) {
    R.Error = WSAECONNRESET;
    return R;
  };
  if (!C.Socks4) {
    if (Short(2)) return CutShort(O);
    const unsigned Version = Byte(0), Method = Byte(1);
    O.Taken = 2;
    if (Version != 5 || (Method != 0 && Method != 2)) {
      O.Error = WSASYSNOTREADY;
      return O;
    }
    // The password method was offered only with a user name; a proxy
    // that chooses it without one is refused.
    if (Method == 2 && C.User.empty()) {
      O.Error = WSASYSNOTREADY;
      return O;
    }
    if (Method == 2) {
      // Only the status byte is judged.
      if (Short(2)) return CutShort(O);
      const unsigned Status = Byte(3);
      O.Taken = 4;
      if (Status != 0) {
        O.Error = WSASYSNOTREADY;
        return O;
      }
    }
  }
  O.ReplyFrom = O.Taken;
  O.SocksError = -1;
  // The version is judged once the head (SOCKS4: the whole reply) is in.
  if (Short(C.Socks4 ? 8 : 4)) return CutShort(O);
  if (Byte(O.Taken) != (C.Socks4 ? 0u : 5u)) {
    O.Error = WSASYSNOTREADY;
    return O;
  }
  size_t Length = 0;
  switch (pxfuzz::ReferenceFrame(C.Socks4, S.substr(O.Taken), Length)) {
    case pxfuzz::Frame::Short: return CutShort(O);
    case pxfuzz::Frame::Unframed: O.Error = WSASYSNOTREADY; return O;
    case pxfuzz::Frame::Whole: break;
  }
  // 90 is SOCKS4's grant, and taken as one in either version.
  O.SocksError = static_cast<int>(Byte(O.Taken + 1));
  const std::string Reply = S.substr(O.Taken, Length);
  O.Taken += Length;
  if (O.SocksError != 0 && O.SocksError != 90) {
    O.Error = WSASYSNOTREADY;
    return O;
  }
  pxfuzz::ReferenceDecode(C.Socks4, Reply, O.IP, O.Port);
  return O;
}

void CheckDecode(bool Socks4, const std::string& Value) {
  TSocksBlockSocket Decoder;
  pxfuzz::CheckDecode(Decoder, Socks4, Value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t Choices = Data[0];
  const uint8_t More = Data[1];
  const std::string Rest(reinterpret_cast<const char*>(Data) + 2, Size - 2);

  CheckDecode(false, Rest);
  CheckDecode(true, Rest);

  Settings C;
  C.Socks4 = Choices & 1;
  C.ClientResolves = Choices & 2;
  C.User = kUsers[(Choices >> 2) & 3];
  C.Password = kPasswords[(Choices >> 4) & 3];
  C.Target = kTargets[More & 7];
  if (C.ClientResolves && !IsIP(C.Target) && !IsIP6(C.Target)) C.Target = kLiteralTarget;
  const std::string Sent = (More & 8) ? Rest + kMarker : Rest;
  const Outcome Want = Model(C, Sent);

  pxfuzz::LoopbackPeer& Peer = pxfuzz::SharedPeer();
  Peer.Start({{Sent, false, false, kPieceSizes[Choices >> 6]}});
  {
    TTCPBlockSocket Sock;
    Sock.SetSocksIP("127.0.0.1");
    Sock.SetSocksPort(Peer.PortText());
    Sock.SetSocksTimeout(kSocksTimeoutMs);
    Sock.SetSocksType(C.Socks4 ? ST_Socks4 : ST_Socks5);
    Sock.SetSocksResolver(!C.ClientResolves);
    Sock.SetSocksUsername(C.User);
    Sock.SetSocksPassword(C.Password);
    Sock.Connect(C.Target, "80");
    const int Err = Sock.LastError();
    static const bool Verbose = std::getenv("PXNET_FUZZ_VERBOSE") != nullptr;
    if (Verbose)
      std::fprintf(stderr,
                   "socks%d target=%.20s error=%d (model %d) code=%d (model %d) taken=%zu "
                   "proxy side=%s:%s\n",
                   C.Socks4 ? 4 : 5, C.Target.c_str(), Err, Want.Error, Sock.SocksLastError(),
                   Want.SocksError, Want.Taken, Sock.SocksLocalIP().c_str(),
                   Sock.SocksLocalPort().c_str());
    FUZZ_CHECK(Err == Want.Error);
    FUZZ_CHECK(Sock.SocksLastError() == Want.SocksError);
    if (Err == 0) {
      FUZZ_CHECK(Sock.UsingSocks());
      FUZZ_CHECK(Sock.SocksLocalIP() == Want.IP && Sock.SocksLocalPort() == Want.Port);
      FUZZ_CHECK(Sock.SocksResponseIP() == Want.IP && Sock.SocksResponsePort() == Want.Port);
      FUZZ_CHECK(Sock.GetRemoteSinIP() == C.Target && Sock.GetRemoteSinPort() == 80);
      // The granted reply as a whole decodes the same way.
      CheckDecode(C.Socks4, Sent.substr(Want.ReplyFrom, Want.Taken - Want.ReplyFrom));
      // Everything after the reply arrives, unchanged, and then the end.
      std::string After;
      int ReadErr = 0;
      // Each round takes at least one byte or ends; the bound only guards
      // against a reader that keeps returning nothing.
      for (size_t Round = 0; Round <= Sent.size() + 4 && ReadErr == 0; ++Round) {
        After += Sock.RecvPacket(kReadTimeoutMs);
        ReadErr = Sock.LastError();
      }
      FUZZ_CHECK(ReadErr == WSAECONNRESET);
      FUZZ_CHECK(After == Sent.substr(Want.Taken));
      // The marker, when the reply ended before it, is the last of them.
      if ((More & 8) && Want.Taken <= Rest.size())
        FUZZ_CHECK(After.size() >= kMarker.size() &&
                   After.compare(After.size() - kMarker.size(), kMarker.size(), kMarker) == 0);
    }
  }
  Peer.Stop();
  return 0;
}
