// Decoding of a response body sent gzip or deflate encoded (private to the
// library): the encoded pieces go in as the reply parser hands them on,
// the decoded bytes come out to the caller's output, within two bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pxnet {

class TContentDecoder {
 public:
  enum class TKind : uint8_t { None, Gzip, Deflate, Unsupported };
  // What a Content-Encoding value asks for: None for identity and for no
  // value; Unsupported for a coding not decoded here, or several.
  static TKind KindOf(const std::string& ContentEncoding);

  // Takes decoded bytes; returns 0, or the error that ends the body.
  using TOutput = std::function<int(const char* Data, size_t Len)>;

  TContentDecoder();
  ~TContentDecoder();
  TContentDecoder(const TContentDecoder&) = delete;
  TContentDecoder& operator=(const TContentDecoder&) = delete;

  // How many decoded bytes the ratio bound allows beyond MaxRatio times
  // the encoded ones.
  static constexpr int64_t kRatioAllowance = int64_t{1} << 20;

  // A new body of Kind (None: nothing to decode). MaxDecoded bounds the
  // decoded bytes, and MaxRatio them over the encoded ones taken so far:
  // at no point may the decoded bytes pass MaxRatio times the encoded ones
  // plus kRatioAllowance. 0 means no bound.
  void Start(TKind Kind, int64_t MaxDecoded, int64_t MaxRatio);
  bool Active() const { return FKind != TKind::None; }
  // Decodes a piece of the body; 0, or the error that ends it (the
  // output's own, WSAENOBUFS past a bound, WSAEPROTOTYPE for a stream
  // that is not what it claims or of an unsupported coding). What fits
  // within MaxDecoded is handed on.
  int Feed(const char* Data, size_t Len, const TOutput& Out);
  // The body has ended: 0 when its encoded stream was whole (or the body
  // empty), else WSAEPROTOTYPE.
  int Finish();
  // Why the last Feed or Finish failed, for the user to read.
  const std::string& ErrorText() const { return FErrorText; }

 private:
  struct TStream;
  int Fail(int Error, const char* Text);
  // (Re)opens the zlib stream; Raw reads deflate without its zlib wrapper.
  bool Open(bool Raw);
  int Inflate(const char* Data, size_t Len, const TOutput& Out);
  int Emit(const char* Data, size_t Len, const TOutput& Out);

  std::unique_ptr<TStream> FStream;
  TKind FKind = TKind::None;
  int64_t FMaxDecoded = 0;
  int64_t FMaxRatio = 0;
  int64_t FEncoded = 0;
  int64_t FDecoded = 0;
  // A deflate body is tried with the zlib wrapper first; the first bytes
  // are kept until they tell whether it is there.
  bool FDeflateRawTried = false;
  std::string FDeflateStart;
  // The current gzip member or deflate stream has ended.
  bool FStreamEnded = false;
  std::string FErrorText;
};

}  // namespace pxnet
