// Reading up to a terminator: lines, with CR LF, LF CR, a lone CR or a
// lone LF accepted as the line end when ConvertLineEnd is set.
#include <algorithm>
#include <cstring>

#include "line_ends.h"
#include "pxnet/blocksock.h"

namespace pxnet {

namespace {

// Position of the first CR or LF from From on, or npos.
size_t FindLineEnd(const std::string& S, size_t From) {
  const char* End = S.data() + S.size();
  const char* At = pxnet::FindLineEnd(S.data() + std::min(From, S.size()), End);
  return At == End ? std::string::npos : static_cast<size_t>(At - S.data());
}

}  // namespace

// The bytes gathered for one line: S from Base on has not been handed out;
// the search goes on from SearchFrom.
struct TBlockSocket::TGathered {
  std::string S;
  size_t Base = 0;
  size_t SearchFrom = 0;
  size_t Length() const { return S.size() - Base; }
};

// The line buffer comes first and is moved in rather than copied.
void TBlockSocket::GatherPacket(TGathered& G, int Timeout, bool First) {
  if (First && !BufferEmpty()) {
    DropLineEndCarryFromBuffer();
    G.S = std::move(FBuffer);
    G.Base = G.SearchFrom = FBufferPos;
    ClearBuffer();
    return;
  }
  std::string Packet = RecvPacket(Timeout);
  if (G.Base == G.S.size()) {
    G.S = std::move(Packet);
    G.Base = G.SearchFrom = 0;
  } else {
    G.S += Packet;
  }
}

size_t TBlockSocket::FindTerminator(TGathered& G, const std::string& Terminator, bool Convert,
                                    size_t& TermLen) {
  if (G.Length() == 0) return std::string::npos;
  if (!Convert) {
    const size_t pos = G.S.find(Terminator, G.SearchFrom);
    // A terminator split across packets is found on the next pass.
    G.SearchFrom = G.S.size() >= TermLen ? std::max(G.Base, G.S.size() - TermLen + 1) : G.Base;
    return pos;
  }
  const size_t pos = FindLineEnd(G.S, G.SearchFrom);
  G.SearchFrom = G.S.size();
  if (pos == std::string::npos) return pos;
  const bool pair = pos + 1 < G.S.size() && ((G.S[pos] == '\r' && G.S[pos + 1] == '\n') ||
                                             (G.S[pos] == '\n' && G.S[pos + 1] == '\r'));
  TermLen = pair ? 2 : 1;
  // A lone CR (or LF) at the end of what arrived owns a LF (or CR) that
  // comes as the very next byte.
  if (!pair) (G.S[pos] == '\r' ? FLastCR : FLastLF) = true;
  return pos;
}

std::string TBlockSocket::RecvTerminated(int Timeout, const std::string& Terminator) {
  ResetLastError();
  if (Terminator.empty()) return std::string();
  const bool Convert = FConvertLineEnd && Terminator == "\r\n";
  TGathered G;
  size_t pos = std::string::npos;
  size_t TermLen = Terminator.size();
  for (bool First = true;; First = false) {
    const uint32_t t = GetTick();
    GatherPacket(G, Timeout, First);
    if (FLastError != 0) break;
    pos = FindTerminator(G, Terminator, Convert, TermLen);
    // Everything gathered counts, also bytes after a terminator found.
    if (FMaxLineLength != 0 && G.Length() > static_cast<size_t>(FMaxLineLength)) {
      FLastError = WSAENOBUFS;
      break;
    }
    if (pos != std::string::npos || !SpendWait(Timeout, t)) break;
  }
  std::string Result;
  if (pos != std::string::npos) {
    Result = G.S.substr(G.Base, pos - G.Base);
    G.Base = pos + TermLen;
  }
  // Whatever was not handed out stays in the line buffer, also after a
  // failure.
  SetBuffer(std::move(G.S));
  FBufferPos = G.Base;
  if (BufferEmpty()) ClearBuffer();
  ExceptCheck();
  return Result;
}

std::string TBlockSocket::RecvString(int Timeout) {
  static const std::string kCRLF = "\r\n";
  std::string s = RecvTerminated(Timeout, kCRLF);
  if (FLastError != 0) return std::string();
  return s;
}

}  // namespace pxnet
