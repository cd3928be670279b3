// The reply parser: line gathering, the status and header stages, and the
// body forms, each consuming only the bytes that belong to it.
#include "httpclient_reply_parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "pxnet/textutil.h"
#include "trimmed_view.h"

namespace pxnet {

namespace {

// The size of a chunk line is what comes before its first space, then
// before its first ';', each trimmed. It is hexadecimal digits only and
// fits a 32-bit signed number; anything else (empty, "-1", "0x10", "zz",
// too many digits) breaks the body.
bool ParseChunkSize(std::string_view Line, int32_t& Size) {
  Line = TrimmedView(Line.substr(0, Line.find(' ')));
  Line = TrimmedView(Line.substr(0, Line.find(';')));
  // Up to 15 digits fit the string's own room: no allocation per chunk.
  return HexToIntStrict(std::string(Line), Size);
}

bool Over(size_t Size, int Max) { return Max > 0 && Size > static_cast<size_t>(Max); }

// 1xx replies come before the final one; 101 is final (the connection
// changes protocol after it).
bool IsInterim(int Code) { return Code >= 100 && Code <= 199 && Code != 101; }

constexpr const char* kNotHttp = "The reply is not HTTP: received HTTP/0.9 when not allowed";
constexpr const char* kBareCr = "The reply is malformed: a CR inside a line that is not its line end";
constexpr const char* kBrokenChunk = "The chunked body is malformed: chunk data not followed by its line end";
constexpr const char* kTransferCoding =
    "The reply's Transfer-Encoding is not one the client reads: chunked, last and once, or none";

}  // namespace

int ReplyStatusCode(const std::string& Line) {
  return StrToIntDef(Trim(SeparateLeft(Trim(SeparateRight(Line, " ")), " ")), 0);
}

void THttpReplyParser::Start(const THttpReplySettings& Settings) {
  FSettings = Settings;
  FStage = TReplyStage::Status;
  FBody = TBody::UntilClose;
  FError = 0;
  FErrorText = "";
  FCode = 0;
  FStatusSeen = false;
  FInterim = 0;
  FInInterim = false;
  FLine.clear();
  FChunkDataCr = false;
  FBlock.Clear();
  FBlockLines = 0;
  FBlockBytes = 0;
  FFraming = TReplyFraming();
  FPartLeft = 0;
  FBodyTaken = 0;
  FDownloadSize = 0;
  FClosedInTrailer = false;
  FCutShort = false;
}

void THttpReplyParser::Fail(int Error, const char* Text) {
  FStage = TReplyStage::Failed;
  FError = Error;
  FErrorText = Text;
}

void THttpReplyParser::Refuse(const char* Why, THttpReplyEvents& Events) {
  // Before any status line there is no code.
  if (FStage == TReplyStage::Status && !FStatusSeen) Events.OnNoStatusLine();
  Fail(WSAEPROTONOSUPPORT, Why);
}

int64_t THttpReplyParser::Room() const {
  if (FSettings.MaxBody <= 0) return INT64_MAX;
  return std::max<int64_t>(FSettings.MaxBody - FBodyTaken, 0);
}

// ---- lines ----------------------------------------------------------------

// A LF ends the line; a CR before it belongs to the line end (in the
// strict form only a CR LF ends it). Any other CR makes the line one that
// readers disagree on.
THttpReplyParser::TLineState THttpReplyParser::TakeLine(const char*& P, const char* End, int Max) {
  while (P < End) {
    const void* Lf = std::memchr(P, '\n', static_cast<size_t>(End - P));
    const char* Q = Lf ? static_cast<const char*>(Lf) + 1 : End;
    // Only the new bytes are looked at, and a CR left pending before them.
    const size_t From = FLine.empty() ? 0 : FLine.size() - 1;
    FLine.append(P, static_cast<size_t>(Q - P));
    P = Q;
    const bool CrLf = Lf && FLine.size() >= 2 && FLine[FLine.size() - 2] == '\r';
    const bool Whole = CrLf || (Lf && FSettings.ConvertLineEnd);
    if (Whole) FLine.resize(FLine.size() - (CrLf ? 2 : 1));
    // A CR at the end may yet be half of the line end.
    const size_t Content = FLine.size() - (!Whole && !FLine.empty() && FLine.back() == '\r' ? 1 : 0);
    // Past the bound the line is too long: a CR beyond it is not looked
    // for, so that how the bytes were cut never changes which it is.
    const size_t Seen = Max > 0 ? std::min(Content, static_cast<size_t>(Max) + 1) : Content;
    if (Seen > From && std::memchr(FLine.data() + From, '\r', Seen - From) != nullptr)
      return TLineState::BareCr;
    if (Over(Content, Max)) return TLineState::TooLong;
    if (Whole) return TLineState::Whole;
  }
  return TLineState::Partial;
}

// ---- status and header block ----------------------------------------------

void THttpReplyParser::LostStatus(int Error, THttpReplyEvents& Events) {
  if (FSettings.Probe) {
    Fail(Error);
    return;
  }
  FCode = 0;
  Events.OnNoStatusLine();
  if (FSettings.LineEndForLostStatus && !Deliver("\r\n", 2, Events)) return;
  Fail(Error);
}

// Empty lines before a status line are passed over. Interim replies are
// skipped: their status lines are handed on ahead of the final one, and
// their header lines apart from the final reply's.
void THttpReplyParser::StatusLine(THttpReplyEvents& Events) {
  if (FLine.empty()) return;
  if (!FSettings.Probe && !StartsWithNoCase(FLine, "HTTP/")) {
    if (!FSettings.NoStatusLineIsBody || FStatusSeen) {
      Refuse(kNotHttp, Events);
      return;
    }
    // HTTP/0.9: no header block, the rest is body.
    FCode = 0;
    Events.OnNoStatusLine();
    FLine += "\r\n";
    if (Deliver(FLine.data(), FLine.size(), Events)) FStage = TReplyStage::HeadersRead;
    return;
  }
  Events.OnStatusLine(FLine);
  FCode = ReplyStatusCode(FLine);
  FStatusSeen = true;
  FBlockLines = 0;
  FBlockBytes = 0;
  if (!IsInterim(FCode) || FSettings.Probe) {
    FStage = TReplyStage::Headers;
    return;
  }
  if (FSettings.MaxInterimReplies > 0 && ++FInterim > FSettings.MaxInterimReplies) {
    Fail(WSAENOBUFS);
    return;
  }
  FInInterim = true;
}

// The stage stays Status until the final status line: an interim block is
// part of waiting for it.
void THttpReplyParser::InterimLine(THttpReplyEvents& Events) {
  const size_t Size = FLine.size();
  if (Size > 0 && !CountBlockLine(Size)) return;
  Events.OnInterimLine(std::move(FLine));
  if (Size == 0) FInInterim = false;
}

// Where no status line can come, a peer that speaks something else is
// refused at its first bytes instead of after a line end it may never send.
bool THttpReplyParser::NotAStatusLine() const {
  if (FStage != TReplyStage::Status || FInInterim || FSettings.Probe || FLine.empty()) return false;
  if (FSettings.NoStatusLineIsBody && !FStatusSeen) return false;
  constexpr std::string_view kStart = "HTTP/";
  // A CR at the end may be half of a line end yet.
  const size_t Size = FLine.size() - (FLine.back() == '\r' ? 1 : 0);
  const size_t N = std::min(Size, kStart.size());
  for (size_t i = 0; i < N; ++i) {
    if (AsciiUpper(FLine[i]) != kStart[i]) return true;
  }
  return false;
}

bool THttpReplyParser::CountBlockLine(size_t Size) {
  FBlockBytes += static_cast<int64_t>(Size);
  const bool TooMany = FSettings.MaxHeaderLines > 0 && ++FBlockLines > FSettings.MaxHeaderLines;
  const bool TooLarge = FSettings.MaxHeaderBlockSize > 0 && FBlockBytes > FSettings.MaxHeaderBlockSize;
  if (!TooMany && !TooLarge) return true;
  Fail(WSAENOBUFS);
  return false;
}

void THttpReplyParser::HeaderLine() {
  const size_t Size = FLine.size();
  FBlock.Add(std::move(FLine));
  if (Size == 0)
    FStage = TReplyStage::HeadersRead;
  else
    CountBlockLine(Size);
}

// The block that arrived stays, closed by an empty line, for TakeHeaders.
void THttpReplyParser::HeadersBrokenOff(int Error) {
  FBlock.Add(std::string());
  Fail(Error);
}

void THttpReplyParser::TakeHeaders(const TReplyFraming& Initial, THttpReplyEvents& Events) {
  FFraming = Initial;
  int X = 0;
  while (X < FBlock.Count()) {
    std::string S = TakeNormalizedHeader(FBlock, X);
    InterpretHeaderLine(S, FSettings.UsingProxy, FFraming);
    Events.OnHeaderLine(std::move(S));
  }
  // What was not moved out (continuation lines) is not kept.
  FBlock.Clear();
}

// ---- body -----------------------------------------------------------------

void THttpReplyParser::StartBody(bool HeadRequest) {
  FStage = TReplyStage::Body;
  if (HeadRequest || FCode == 204 || FCode == 304) {
    FStage = TReplyStage::Done;
    return;
  }
  if (FFraming.TransferCodingRefused) {
    Fail(WSAEPROTOTYPE, kTransferCoding);
    return;
  }
  switch (FFraming.TransferEncoding) {
    case TE_IDENTITY:
      if (FFraming.Size < 1)
        FStage = TReplyStage::Done;
      else
        StartPart(FFraming.Size, TBody::Length);
      return;
    case TE_CHUNKED: FBody = TBody::ChunkLine; return;
    case TE_UNKNOWN: break;
  }
  FBody = TBody::UntilClose;
}

// A part the bound cannot hold fails as soon as the bound is reached.
void THttpReplyParser::StartPart(int64_t Size, TBody Part) {
  FDownloadSize = Size;
  FPartLeft = Size;
  FBody = Part;
  if (Room() == 0) Fail(WSAENOBUFS);
}

void THttpReplyParser::PartDone() {
  if (FBody == TBody::Length) {
    FStage = TReplyStage::Done;
    return;
  }
  FBody = TBody::ChunkDataEnd;
  FChunkDataCr = false;
}

// Exactly a line end follows a chunk's data: CR LF, or a lone LF where
// lines may end so.
const char* THttpReplyParser::ChunkDataEnd(const char* P, const char* End) {
  for (; P < End; ++P) {
    if (*P == '\r' && !FChunkDataCr) {
      FChunkDataCr = true;
    } else if (*P == '\n' && (FChunkDataCr || FSettings.ConvertLineEnd)) {
      FBody = TBody::ChunkLine;
      return P + 1;
    } else {
      Fail(0, kBrokenChunk);
      return P;
    }
  }
  return P;
}

void THttpReplyParser::ChunkLine() {
  if (FLine.empty()) return;
  int32_t Size = 0;
  if (!ParseChunkSize(FLine, Size)) {
    Fail(0, "The chunked body is malformed: a chunk size that is not one");
    return;
  }
  if (Size > 0) {
    StartPart(Size, TBody::ChunkData);
    return;
  }
  FBody = TBody::Trailer;
  FBlockLines = 0;
  FBlockBytes = 0;
}

void THttpReplyParser::TrailerLine(THttpReplyEvents& Events) {
  if (FLine.empty()) {
    FStage = TReplyStage::Done;
    return;
  }
  if (!CountBlockLine(FLine.size())) return;
  Events.OnTrailerLine(std::move(FLine));
}

bool THttpReplyParser::Deliver(const char* P, size_t Len, THttpReplyEvents& Events) {
  const size_t Take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Len), Room()));
  FBodyTaken += static_cast<int64_t>(Take);
  if (Take > 0) {
    if (const int Refused = Events.OnBody(P, Take); Refused != 0) {
      Fail(Refused);
      return false;
    }
  }
  if (Take == Len) return true;
  Fail(WSAENOBUFS);
  return false;
}

size_t THttpReplyParser::TakeBody(const char* P, size_t Len, THttpReplyEvents& Events) {
  if (FBody == TBody::UntilClose) {
    Deliver(P, Len, Events);
    return Len;
  }
  const int64_t Want = std::min(FPartLeft, Room());
  const size_t Take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Len), Want));
  if (!Deliver(P, Take, Events)) return Take;
  FPartLeft -= static_cast<int64_t>(Take);
  if (FPartLeft == 0)
    PartDone();
  else if (Room() == 0)
    Fail(WSAENOBUFS);
  return Take;
}

// ---- feeding --------------------------------------------------------------

bool THttpReplyParser::Reading() const {
  return FStage == TReplyStage::Status || FStage == TReplyStage::Headers || FStage == TReplyStage::Body;
}

size_t THttpReplyParser::Feed(const char* Data, size_t Len, THttpReplyEvents& Events) {
  if (Len == 0 || !Reading()) return 0;
  const char* P = Data;
  const char* const End = Data + Len;
  while (P < End && Reading()) {
    const bool InLines = FStage != TReplyStage::Body || FBody == TBody::ChunkLine || FBody == TBody::Trailer;
    if (FStage == TReplyStage::Body && FBody == TBody::ChunkDataEnd) {
      P = ChunkDataEnd(P, End);
      continue;
    }
    if (!InLines) {
      P += TakeBody(P, static_cast<size_t>(End - P), Events);
      continue;
    }
    const bool Chunk = FStage == TReplyStage::Body && FBody == TBody::ChunkLine;
    const TLineState Line = TakeLine(P, End, Chunk ? FSettings.MaxChunkLineLength : FSettings.MaxHeaderLineLength);
    // However the bytes are cut, what cannot be a status line is that
    // first, before its line is whole, too long or holds a CR.
    if (Line != TLineState::Whole && NotAStatusLine()) {
      Refuse(kNotHttp, Events);
      break;
    }
    if (Line == TLineState::Partial) break;
    if (Line == TLineState::BareCr) {
      Refuse(kBareCr, Events);
      break;
    }
    if (Line == TLineState::TooLong) {
      // A status line too long is one that never came.
      if (FStage == TReplyStage::Status && !FInInterim)
        LostStatus(WSAENOBUFS, Events);
      else if (FStage == TReplyStage::Headers)
        HeadersBrokenOff(WSAENOBUFS);
      else
        Fail(WSAENOBUFS);
      break;
    }
    switch (FStage) {
      case TReplyStage::Status: FInInterim ? InterimLine(Events) : StatusLine(Events); break;
      case TReplyStage::Headers: HeaderLine(); break;
      default: Chunk ? ChunkLine() : TrailerLine(Events); break;
    }
    FLine.clear();
  }
  return static_cast<size_t>(P - Data);
}

void THttpReplyParser::End(int Error, THttpReplyEvents& Events, bool Reset) {
  switch (FStage) {
    case TReplyStage::Status:
      if (FStatusSeen)
        Fail(Error);
      else
        LostStatus(Error, Events);
      return;
    case TReplyStage::Headers: HeadersBrokenOff(Error); return;
    case TReplyStage::Body: break;
    default: return;
  }
  // A reset may have cut off bytes still on their way: nothing ends there.
  const bool Closed = Error == WSAECONNRESET && !Reset;
  if (Closed && FBody == TBody::UntilClose) {
    FStage = TReplyStage::Done;
  } else if (Closed && FBody == TBody::Trailer) {
    // The body is whole; a server that closes without the final empty
    // line ends the reply there.
    FStage = TReplyStage::Done;
    FClosedInTrailer = true;
  } else {
    FCutShort = Closed;
    Fail(Error);
  }
}

}  // namespace pxnet
