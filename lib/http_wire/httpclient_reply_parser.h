// An HTTP/1.x reply read from bytes handed to it in pieces of any size:
// the status line, interim replies, the header block, the body by length,
// chunked or until the connection ends, and the trailer. It reads nothing
// itself; whoever owns the connection feeds it and tells it how the
// connection ended. The bytes after the reply are left to the feeder.
//
// Lines (status, header, chunk size and trailer lines) end at LF, with or
// without a CR before it. A CR anywhere else in such a line is never a
// line end: the reply is refused (WSAEPROTONOSUPPORT), since a reader that
// took it for one would see other fields than this one does. Bytes that do
// not begin "HTTP/" where the status line is due refuse the reply the same
// way, unless HTTP/0.9 was asked for, whose reply is body only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pxnet/http_reply_grammar.h"
#include "pxnet/socktypes.h"
#include "pxnet/textutil.h"

namespace pxnet {

// What the parser found, in the order of the reply.
class THttpReplyEvents {
 public:
  virtual ~THttpReplyEvents() = default;
  // A line that begins "HTTP/", interim ones included; in the probe for
  // "100 Continue" the first line, whatever it holds.
  virtual void OnStatusLine(const std::string& Line) = 0;
  // The reply began with another line, or no status line came: the code
  // is 0.
  virtual void OnNoStatusLine() = 0;
  // A header line of an interim (1xx) reply, as it came, the empty line
  // that ends its block last. They say nothing about the final reply.
  virtual void OnInterimLine(std::string Line) = 0;
  // One unfolded header line of the final reply, the empty line that ends
  // the block last.
  virtual void OnHeaderLine(std::string Line) = 0;
  // A piece of the body; returns 0, or the error that ends the reply
  // (WSAECONNABORTED: the rest is refused).
  virtual int OnBody(const char* Data, size_t Len) = 0;
  // A line of a chunked body's trailer: reported apart, it never changes
  // the framing or anything read from the header block.
  virtual void OnTrailerLine(std::string Line) = 0;
};

// Where the reader of a reply stands. Headers read waits for TakeHeaders,
// and Body for StartBody first.
enum class TReplyStage : uint8_t { Status, Headers, HeadersRead, Body, Done, Failed };

struct THttpReplySettings {
  // The reply to "Expect: 100-continue": its first non-empty line is the
  // status line, whatever it holds, and there are no interim replies.
  bool Probe = false;
  bool UsingProxy = false;
  // CR LF or a lone LF end a line; otherwise CR LF only (a lone LF then
  // stays in the line).
  bool ConvertLineEnd = true;
  // The request was HTTP/0.9: a reply that does not begin with a status
  // line is all body (its first line end made CR LF), code 0.
  bool NoStatusLineIsBody = false;
  // Bounds (0: none); beyond any of them the reply fails with WSAENOBUFS.
  // A line counts its bytes without the line end.
  int MaxHeaderLineLength = 0;
  int MaxChunkLineLength = 0;
  int MaxHeaderBlockSize = 0;  // also the trailer's
  int MaxHeaderLines = 0;      // also the trailer's
  // Interim replies: every 1xx but 101, each skipped.
  int MaxInterimReplies = 0;
  // Most body bytes handed on; a length or chunk beyond it fails once the
  // bound is reached, a body until close at the first byte past it.
  int64_t MaxBody = 0;
  // A status line that never came leaves its line end as the body.
  bool LineEndForLostStatus = false;
};

// The code in a status line: the number after the first space.
int ReplyStatusCode(const std::string& Line);

class THttpReplyParser {
 public:
  void Start(const THttpReplySettings& Settings);
  // Takes bytes from Data on and returns how many belong to the reply:
  // none unless the stage is Status, Headers or Body.
  size_t Feed(const char* Data, size_t Len, THttpReplyEvents& Events);
  // The connection gave no more: Error is the read's error, WSAECONNRESET
  // when the peer closed. Reset says the peer reset the connection (also
  // WSAECONNRESET): that ends no reply, not even a body read until close.
  void End(int Error, THttpReplyEvents& Events, bool Reset = false);
  // Unfolds the header block read (none without a status line), hands its
  // lines on and works out the framing, starting from Initial. A block
  // that broke off (the stage Failed) is handed on as far as it came.
  void TakeHeaders(const TReplyFraming& Initial, THttpReplyEvents& Events);
  // The body as the framing says; a reply to HEAD, a 204 or a 304 has none.
  // A transfer coding other than chunked alone, last and once, fails the
  // reply with WSAEPROTOTYPE: such a body is not read.
  void StartBody(bool HeadRequest);
  // Changes the bound on the body handed on, before StartBody.
  void SetMaxBody(int64_t Max) { FSettings.MaxBody = Max; }

  TReplyStage Stage() const { return FStage; }
  bool Probing() const { return FSettings.Probe; }
  // Why it failed; 0 for a chunked body whose framing is broken (a chunk
  // size that is not one, chunk data not followed by its line end).
  int Error() const { return FError; }
  // The failure's own text when the parser found it (a refused reply, a
  // broken chunked body); empty otherwise.
  const char* ErrorText() const { return FErrorText; }
  const TReplyFraming& Framing() const { return FFraming; }
  // The length of the last body part delimited by length (0: none).
  int64_t DownloadSize() const { return FDownloadSize; }
  // The body was whole and the peer closed inside the trailer.
  bool ClosedInTrailer() const { return FClosedInTrailer; }
  // The peer closed while the length or the chunks said more was due.
  bool CutShort() const { return FCutShort; }

 private:
  enum class TBody : uint8_t { Length, ChunkLine, ChunkData, ChunkDataEnd, Trailer, UntilClose };

  enum class TLineState : uint8_t { Whole, Partial, TooLong, BareCr };
  bool Reading() const;
  // Gathers one line into FLine, taking bytes from P on.
  TLineState TakeLine(const char*& P, const char* End, int Max);
  // The line end after a chunk's data, taken from P on.
  const char* ChunkDataEnd(const char* P, const char* End);
  void StatusLine(THttpReplyEvents& Events);
  // The status line is due and the line begun cannot be one.
  bool NotAStatusLine() const;
  void InterimLine(THttpReplyEvents& Events);
  // Adds a header or trailer line to the counts; false past a bound.
  bool CountBlockLine(size_t Size);
  void HeaderLine();
  void HeadersBrokenOff(int Error);
  void ChunkLine();
  void TrailerLine(THttpReplyEvents& Events);
  // Hands on the bytes of the body that are due now, within the bound;
  // returns how many it took.
  size_t TakeBody(const char* P, size_t Len, THttpReplyEvents& Events);
  // False, with the reply failed, when the events refuse or the bound is
  // passed (what fits is handed on).
  bool Deliver(const char* P, size_t Len, THttpReplyEvents& Events);
  // A part delimited by its length: Length (the whole body) or ChunkData.
  void StartPart(int64_t Size, TBody Part);
  void PartDone();
  void Fail(int Error, const char* Text = "");
  // The reply breaks the rules of its form: WSAEPROTONOSUPPORT.
  void Refuse(const char* Why, THttpReplyEvents& Events);
  int64_t Room() const;
  // A status line that never came: the code is 0, and the line end may
  // be the body.
  void LostStatus(int Error, THttpReplyEvents& Events);

  THttpReplySettings FSettings;
  TReplyStage FStage = TReplyStage::Done;
  TBody FBody = TBody::UntilClose;
  int FError = 0;
  const char* FErrorText = "";
  int FCode = 0;
  bool FStatusSeen = false;
  int FInterim = 0;
  // The header lines of an interim reply are being read.
  bool FInInterim = false;
  std::string FLine;
  // The CR after a chunk's data has come.
  bool FChunkDataCr = false;
  TStringList FBlock;
  int FBlockLines = 0;
  int64_t FBlockBytes = 0;
  TReplyFraming FFraming;
  int64_t FPartLeft = 0;
  int64_t FBodyTaken = 0;
  int64_t FDownloadSize = 0;
  bool FClosedInTrailer = false;
  bool FCutShort = false;
};

}  // namespace pxnet
