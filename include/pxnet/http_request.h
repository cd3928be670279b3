// An HTTP request as a value, and the head it goes on the wire with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pxnet/export.h"

namespace pxnet {

// The header lines a request sets by name, in the order set; names
// compare without letter case. A line whose name the library writes
// itself (Host, Authorization, Proxy-Authorization, Keep-Alive,
// Connection, Proxy-Connection, Cookie, Range, User-Agent,
// Accept-Encoding, Content-Type, Content-Length, Transfer-Encoding,
// Expect) goes out once, in that line's place and with the value set;
// the others follow the library's lines. A field of several values is one
// line of comma-separated values.
class PXNET_API THTTPHeaderLines {
 public:
  struct TLine {
    std::string Name;
    std::string Value;
    // The library's line of this name is left out, and none is sent.
    bool Drop = false;
  };

  // "Name: Value" in place of what was set for Name before. A Name that is
  // not a header token, or a Value with CR, LF or NUL, is refused: false,
  // and nothing changes.
  bool Set(const std::string& Name, const std::string& Value);
  // No line of that name at all, the library's included.
  bool Drop(const std::string& Name);
  // Forgets what was set or dropped for Name.
  void Remove(std::string_view Name);
  void Clear() { FLines.clear(); }
  // What was set or dropped for Name, or nullptr.
  const TLine* Find(std::string_view Name) const;
  const std::vector<TLine>& Lines() const { return FLines; }

 private:
  bool Change(const std::string& Name, const std::string& Value, bool Drop);

  std::vector<TLine> FLines;
};

// One request: method, address, header lines, range and body.
class PXNET_API THTTPRequest {
 public:
  // Fills Buffer with up to Size bytes and returns how many, 0 at the
  // end, or -1 to stop the transfer.
  using TBodySource = std::function<int64_t(char* Buffer, size_t Size)>;

  THTTPRequest() = default;
  THTTPRequest(std::string Method, std::string Address)
      : FMethod(std::move(Method)), FAddress(std::move(Address)) {}

  // Sent upper-cased.
  const std::string& Method() const { return FMethod; }
  void SetMethod(const std::string& v) { FMethod = v; }
  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& v) { FAddress = v; }
  THTTPHeaderLines& Headers() { return FHeaders; }
  const THTTPHeaderLines& Headers() const { return FHeaders; }

  // The body held in memory; an empty one sends none.
  void SetBody(std::string Bytes) {
    FBody = std::move(Bytes);
    FBodySource = nullptr;
  }
  // The same without a copy: the bytes stay the caller's, unchanged until
  // the request has gone.
  void SetBodyView(std::string_view Bytes) {
    FBody = Bytes;
    FBodySource = nullptr;
  }
  // The body from Source: Length bytes (Content-Length), or with -1 as
  // many as it gives (chunked, which needs protocol "1.1"). A source sends
  // even an empty body.
  void SetBodySource(TBodySource Source, int64_t Length = -1) {
    FBody = std::string();
    FBodySource = std::move(Source);
    FBodyLength = Length < 0 ? -1 : Length;
  }
  void ClearBody() { SetBody(std::string()); }
  std::string_view Body() const {
    return std::visit([](const auto& Bytes) { return std::string_view(Bytes); }, FBody);
  }
  const TBodySource& BodySource() const { return FBodySource; }
  bool HasBody() const { return FBodySource || !Body().empty(); }
  // The body's length in bytes, -1 when it goes chunked.
  int64_t BodyLength() const { return FBodySource ? FBodyLength : static_cast<int64_t>(Body().size()); }
  // Sent with a body as its Content-Type; empty: no such line.
  const std::string& ContentType() const { return FContentType; }
  void SetContentType(const std::string& v) { FContentType = v; }

  // Byte positions of a range; both 0: the whole resource, End 0 (or
  // below Start): to its end.
  int64_t RangeStart() const { return FRangeStart; }
  void SetRangeStart(int64_t v) { FRangeStart = v; }
  int64_t RangeEnd() const { return FRangeEnd; }
  void SetRangeEnd(int64_t v) { FRangeEnd = v; }

 private:
  std::string FMethod = "GET";
  std::string FAddress;
  THTTPHeaderLines FHeaders;
  std::variant<std::string, std::string_view> FBody;
  TBodySource FBodySource;
  int64_t FBodyLength = -1;
  std::string FContentType;
  int64_t FRangeStart = 0;
  int64_t FRangeEnd = 0;
};

// What a request's head takes from the settings of the one who sends it.
struct THTTPRequestSettings {
  // "1.0", "1.1", or "0.9": a request line without version and no header.
  std::string Protocol = "1.0";
  bool KeepAlive = true;
  // Seconds, sent in the Keep-Alive line.
  int KeepAliveTimeout = 300;
  // Empty: no User-Agent line.
  std::string UserAgent = "Mozilla/4.0 (compatible; pxnet)";
  // Host names the port when it is not "80", whatever the scheme.
  bool AddPortNumberToHost = true;
  // Basic credentials for an address that names none.
  std::string UserName;
  std::string Password;
  // The request goes to a plain HTTP proxy: the request line names the
  // whole address, and the proxy's own lines go with it.
  bool ThroughProxy = false;
  std::string ProxyUser;
  std::string ProxyPass;
  // The Cookie line's content; empty: no such line.
  std::string Cookie;
  // Asks for "deflate, gzip" bodies.
  bool DecodeContent = false;
  // A request with a body over "1.1" says "Expect: 100-continue".
  bool Status100 = false;
};

// The request line and header block, exactly as they go on the wire.
PXNET_API std::string ComposeRequestHead(const THTTPRequest& Request, const THTTPRequestSettings& Settings);

}  // namespace pxnet
