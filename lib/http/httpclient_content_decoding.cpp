// Content decoding with zlib: gzip (members one after the other, as a
// body may hold several) and deflate, with the zlib wrapper or raw as
// many servers send it.
#include "httpclient_content_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "pxnet/socktypes.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Decoded bytes are handed on in pieces of at most this size.
constexpr size_t kOutPiece = 64 << 10;

// The zlib wrapper is two bytes; once they are taken without complaint
// the wrapper is there.
constexpr size_t kWrapperSize = 2;

}  // namespace

struct TContentDecoder::TStream {
  z_stream Z{};
  bool Open = false;
  std::vector<char> Out = std::vector<char>(kOutPiece);
  ~TStream() { Close(); }
  void Close() {
    if (Open) inflateEnd(&Z);
    Open = false;
  }
};

TContentDecoder::TContentDecoder() = default;
TContentDecoder::~TContentDecoder() = default;

// A list of codings applies them in order; identity ones change nothing.
// Only a single gzip or deflate is decoded here.
TContentDecoder::TKind TContentDecoder::KindOf(const std::string& ContentEncoding) {
  TKind Kind = TKind::None;
  int Codings = 0;
  std::string Rest = ContentEncoding;
  while (!Rest.empty()) {
    const std::string Coding = LowerCase(Fetch(Rest, ","));
    if (Coding.empty() || Coding == "identity") continue;
    ++Codings;
    if (Coding == "gzip" || Coding == "x-gzip")
      Kind = TKind::Gzip;
    else if (Coding == "deflate")
      Kind = TKind::Deflate;
    else
      return TKind::Unsupported;
  }
  if (Codings == 0) return TKind::None;
  return Codings == 1 ? Kind : TKind::Unsupported;
}

void TContentDecoder::Start(TKind Kind, int64_t MaxDecoded, int64_t MaxRatio) {
  FKind = Kind;
  FMaxDecoded = std::max<int64_t>(MaxDecoded, 0);
  FMaxRatio = std::max<int64_t>(MaxRatio, 0);
  FEncoded = 0;
  FDecoded = 0;
  FDeflateRawTried = false;
  FDeflateStart.clear();
  FStreamEnded = false;
  FErrorText.clear();
  if (FStream) FStream->Close();
  if (Kind == TKind::Gzip || Kind == TKind::Deflate) Open(false);
}

bool TContentDecoder::Open(bool Raw) {
  if (!FStream) FStream = std::make_unique<TStream>();
  FStream->Close();
  FStream->Z = z_stream{};
  // 16 + the window: a gzip wrapper; a negative window: no wrapper.
  const int WindowBits = FKind == TKind::Gzip ? 16 + MAX_WBITS : Raw ? -MAX_WBITS : MAX_WBITS;
  FStream->Open = inflateInit2(&FStream->Z, WindowBits) == Z_OK;
  FStreamEnded = false;
  return FStream->Open;
}

int TContentDecoder::Fail(int Error, const char* Text) {
  FErrorText = Text;
  if (FStream) FStream->Close();
  FKind = TKind::None;
  return Error;
}

int TContentDecoder::Feed(const char* Data, size_t Len, const TOutput& Out) {
  if (!Active() || Len == 0) return 0;
  // What was asked for is bytes the client can decode; others it would
  // hand on as if they were the body, so they end it.
  if (FKind == TKind::Unsupported)
    return Fail(WSAEPROTOTYPE, "The body's content encoding is not one the client decodes");
  const bool Probing = FKind == TKind::Deflate && !FDeflateRawTried;
  if (Probing) FDeflateStart.append(Data, Len);
  const int64_t DecodedBefore = FDecoded;
  const int Error = Inflate(Data, Len, Out);
  if (Error != WSAEPROTOTYPE || !Probing || FDecoded != DecodedBefore) {
    if (Probing && FDeflateStart.size() >= kWrapperSize) FDeflateRawTried = true;
    if (FDeflateRawTried) FDeflateStart.clear();
    return Error;
  }
  // No zlib wrapper: the same bytes again as raw deflate.
  FDeflateRawTried = true;
  FKind = TKind::Deflate;
  FErrorText.clear();
  // Nothing was decoded yet: the count starts again with these bytes.
  FEncoded = 0;
  FDecoded = 0;
  if (!Open(true)) return Fail(WSAENOBUFS, "No memory to decode the body");
  const std::string Again = std::move(FDeflateStart);
  FDeflateStart.clear();
  return Inflate(Again.data(), Again.size(), Out);
}

int TContentDecoder::Inflate(const char* Data, size_t Len, const TOutput& Out) {
  if (!FStream || !FStream->Open) return Fail(WSAENOBUFS, "No memory to decode the body");
  z_stream& Z = FStream->Z;
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
  Z.avail_in = static_cast<uInt>(Len);
  const int64_t EncodedBefore = FEncoded;
  for (;;) {
    if (FStreamEnded) {
      if (Z.avail_in == 0) break;
      // Another gzip member follows; after a deflate stream nothing may.
      if (FKind != TKind::Gzip || inflateReset(&Z) != Z_OK)
        return Fail(WSAEPROTOTYPE, "The compressed body is corrupt: bytes follow its end");
      FStreamEnded = false;
    }
    Z.next_out = reinterpret_cast<Bytef*>(FStream->Out.data());
    Z.avail_out = static_cast<uInt>(FStream->Out.size());
    const int Result = inflate(&Z, Z_NO_FLUSH);
    FEncoded = EncodedBefore + static_cast<int64_t>(Len - Z.avail_in);
    const size_t Produced = FStream->Out.size() - Z.avail_out;
    if (Result == Z_MEM_ERROR) return Fail(WSAENOBUFS, "No memory to decode the body");
    if (Result != Z_OK && Result != Z_STREAM_END && Result != Z_BUF_ERROR)
      return Fail(WSAEPROTOTYPE, "The compressed body is corrupt");
    if (Produced > 0) {
      if (const int Error = Emit(FStream->Out.data(), Produced, Out); Error != 0) return Error;
    }
    if (Result == Z_STREAM_END) {
      FStreamEnded = true;
      continue;
    }
    // Room left over: zlib has taken all it can and waits for more.
    if (Z.avail_out != 0) break;
  }
  return 0;
}

// The ratio is checked against what was taken so far, with an allowance
// on top: a bomb stops after a bounded amount of output, not at its end,
// and a body that is very compressible only in part (a run of zeros, then
// data that does not compress) is not refused for its first part.
int TContentDecoder::Emit(const char* Data, size_t Len, const TOutput& Out) {
  size_t Take = Len;
  const bool OverDocument = FMaxDecoded > 0 && FDecoded + static_cast<int64_t>(Len) > FMaxDecoded;
  if (OverDocument) Take = static_cast<size_t>(FMaxDecoded - FDecoded);
  FDecoded += static_cast<int64_t>(Take);
  if (Take > 0) {
    if (const int Error = Out(Data, Take); Error != 0) {
      FStream->Close();
      FKind = TKind::None;
      return Error;
    }
  }
  if (OverDocument) return Fail(WSAENOBUFS, "The decoded body is larger than the document may hold");
  // Whether FDecoded - the allowance > FMaxRatio * FEncoded, without overflow.
  const int64_t Beyond = FDecoded - kRatioAllowance;
  if (FMaxRatio > 0 && Beyond > 0 && (Beyond - 1) / FMaxRatio >= FEncoded)
    return Fail(WSAENOBUFS, "The decoded body outgrows its compressed size beyond the ratio bound");
  return 0;
}

int TContentDecoder::Finish() {
  if (!Active()) return 0;
  const bool Whole = FStreamEnded || FEncoded == 0;
  if (FStream) FStream->Close();
  FKind = TKind::None;
  if (Whole) return 0;
  FErrorText = "The compressed body ends before its compressed stream does";
  return WSAEPROTOTYPE;
}

}  // namespace pxnet
