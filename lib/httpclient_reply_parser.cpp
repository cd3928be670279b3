// The reply parser: line gathering, the status and header stages, and the
// body forms, each consuming only the bytes that belong to it.
#include "httpclient_reply_parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "line_ends.h"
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

}  // namespace

int ReplyStatusCode(const std::string& Line) {
  return StrToIntDef(Trim(SeparateLeft(Trim(SeparateRight(Line, " ")), " ")), 0);
}

void THttpReplyParser::Start(const THttpReplySettings& Settings) {
  FSettings = Settings;
  FStage = TReplyStage::Status;
  FBody = TBody::UntilClose;
  FError = 0;
  FCode = 0;
  FStatusSeen = false;
  FInterim = 0;
  FLine.clear();
  FCarry = 0;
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

void THttpReplyParser::Fail(int Error) {
  FStage = TReplyStage::Failed;
  FError = Error;
}

int64_t THttpReplyParser::Room() const {
  if (FSettings.MaxBody <= 0) return INT64_MAX;
  return std::max<int64_t>(FSettings.MaxBody - FBodyTaken, 0);
}

// ---- lines ----------------------------------------------------------------

THttpReplyParser::TLineState THttpReplyParser::TakeLine(const char*& P, const char* End, int Max) {
  return FSettings.ConvertLineEnd ? TakeLineConverted(P, End, Max) : TakeLineCrLf(P, End, Max);
}

// A lone CR (or LF) at the end of what has come ends the line at once; a
// LF (or CR) as the very next byte belongs to it (Feed drops it).
THttpReplyParser::TLineState THttpReplyParser::TakeLineConverted(const char*& P, const char* End, int Max) {
  const char* Q = FindLineEnd(P, End);
  FLine.append(P, static_cast<size_t>(Q - P));
  if (Over(FLine.size(), Max)) return TLineState::TooLong;
  if (Q == End) {
    P = End;
    return TLineState::Partial;
  }
  const char Other = *Q == '\r' ? '\n' : '\r';
  if (Q + 1 == End)
    FCarry = Other;
  else if (Q[1] == Other)
    ++Q;
  P = Q + 1;
  return TLineState::Whole;
}

THttpReplyParser::TLineState THttpReplyParser::TakeLineCrLf(const char*& P, const char* End, int Max) {
  while (P < End) {
    const void* Lf = std::memchr(P, '\n', static_cast<size_t>(End - P));
    const char* Q = Lf ? static_cast<const char*>(Lf) + 1 : End;
    FLine.append(P, static_cast<size_t>(Q - P));
    P = Q;
    const bool Whole = Lf && FLine.size() >= 2 && FLine[FLine.size() - 2] == '\r';
    if (Whole) FLine.resize(FLine.size() - 2);
    // A CR at the end may yet be half of the line end.
    const size_t Content = FLine.size() - (!Whole && !FLine.empty() && FLine.back() == '\r' ? 1 : 0);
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

// Empty lines before a status line are passed over; interim "100" replies
// are skipped, their status lines handed on ahead of the final one.
void THttpReplyParser::StatusLine(THttpReplyEvents& Events) {
  if (FLine.empty()) return;
  if (FSettings.Probe || StartsWithNoCase(FLine, "HTTP/")) {
    Events.OnStatusLine(FLine);
    FCode = ReplyStatusCode(FLine);
    FStatusSeen = true;
  } else {
    FCode = 0;
    Events.OnNoStatusLine();
    FLine += "\r\n";
    if (!Deliver(FLine.data(), FLine.size(), Events)) return;
  }
  if (FCode == 100 && !FSettings.Probe) {
    if (FSettings.MaxInterimReplies > 0 && ++FInterim > FSettings.MaxInterimReplies) Fail(WSAENOBUFS);
    return;
  }
  // Without a status line there is no header block: the rest is body.
  FStage = FStatusSeen ? TReplyStage::Headers : TReplyStage::HeadersRead;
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
  if (FBody == TBody::Length)
    FStage = TReplyStage::Done;
  else
    FBody = TBody::ChunkLine;
}

void THttpReplyParser::ChunkLine() {
  if (FLine.empty()) return;
  int32_t Size = 0;
  if (!ParseChunkSize(FLine, Size)) {
    Fail(0);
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
  if (Len == 0) return 0;
  const char* P = Data;
  const char* const End = Data + Len;
  // The other half of the last line end belongs to the reply even once it
  // has ended.
  if (FCarry != 0 && *P == FCarry) ++P;
  FCarry = 0;
  if (!Reading()) return static_cast<size_t>(P - Data);
  while (P < End && Reading()) {
    const bool InLines = FStage != TReplyStage::Body || FBody == TBody::ChunkLine || FBody == TBody::Trailer;
    if (!InLines) {
      P += TakeBody(P, static_cast<size_t>(End - P), Events);
      continue;
    }
    const bool Chunk = FStage == TReplyStage::Body && FBody == TBody::ChunkLine;
    const TLineState Line = TakeLine(P, End, Chunk ? FSettings.MaxChunkLineLength : FSettings.MaxHeaderLineLength);
    if (Line == TLineState::Partial) break;
    if (Line == TLineState::TooLong) {
      // A status line too long is one that never came.
      if (FStage == TReplyStage::Status)
        LostStatus(WSAENOBUFS, Events);
      else if (FStage == TReplyStage::Headers)
        HeadersBrokenOff(WSAENOBUFS);
      else
        Fail(WSAENOBUFS);
      break;
    }
    switch (FStage) {
      case TReplyStage::Status: StatusLine(Events); break;
      case TReplyStage::Headers: HeaderLine(); break;
      default: Chunk ? ChunkLine() : TrailerLine(Events); break;
    }
    FLine.clear();
  }
  return static_cast<size_t>(P - Data);
}

void THttpReplyParser::End(int Error, THttpReplyEvents& Events) {
  switch (FStage) {
    case TReplyStage::Status: LostStatus(Error, Events); return;
    case TReplyStage::Headers: HeadersBrokenOff(Error); return;
    case TReplyStage::Body: break;
    default: return;
  }
  const bool Closed = Error == WSAECONNRESET;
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
