// The HTTP/1.x client: one transaction per HTTPMethod call over a socket
// that may be kept open between calls.
#include "pxnet/httpclient.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "pxnet/codec.h"
#include "pxnet/iptext.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

const char* const kCRLF = "\r\n";
// Bodies this large are sent from the document's memory instead of being
// copied behind the header block.
constexpr int64_t kSeparateBodySend = 65536;

char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

// Keyword tests on received lines, regardless of letter case, without
// making upper-cased copies of every line.
bool BeginsWithNoCase(std::string_view Value, std::string_view Prefix) {
  if (Value.size() < Prefix.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (AsciiUpper(Value[i]) != AsciiUpper(Prefix[i])) return false;
  return true;
}

bool ContainsNoCase(std::string_view Value, std::string_view Part) {
  for (size_t i = 0; i + Part.size() <= Value.size(); ++i)
    if (BeginsWithNoCase(Value.substr(i), Part)) return true;
  return false;
}

enum class ChunkSize { Valid, Overflow };

// Reads a chunk-size field. Empty or non-hexadecimal text counts as 0 (the
// last chunk); hexadecimal digits beyond the 32-bit signed range are a
// broken body, not a last chunk.
ChunkSize ParseChunkSize(const std::string& S, int32_t& Size) {
  Size = 0;
  if (S.empty()) return ChunkSize::Valid;
  const bool AllHex = std::all_of(S.begin(), S.end(),
                                  [](char C) { return std::isxdigit(static_cast<unsigned char>(C)) != 0; });
  if (!AllHex) return ChunkSize::Valid;
  if (!HexToIntStrict(S, Size)) {
    Size = 0;
    return ChunkSize::Overflow;
  }
  return ChunkSize::Valid;
}

// Sends the whole stream from its memory. SendBuffer counts in 32 bits,
// so a larger document goes out in several calls.
void SendWhole(TTCPBlockSocket& Sock, const TMemoryStream& Document) {
  constexpr int64_t kMaxPiece = int64_t{1} << 30;
  const char* Memory = Document.Memory();
  for (int64_t Sent = 0; Sent < Document.Size() && Sock.LastError() == 0; Sent += kMaxPiece) {
    Sock.SendBuffer(Memory + Sent, static_cast<int>(std::min(kMaxPiece, Document.Size() - Sent)));
  }
}

}  // namespace

THTTPClient::THTTPClient() {
  FSock = std::make_unique<TTCPBlockSocket>();
  FSock->SetOwner(this);
  FSock->SetConvertLineEnd(true);
  FSock->SetSizeRecvBuffer(65536);
  FSock->SetSizeSendBuffer(65536);
  FTimeout = 90000;
  FTargetPort = "80";
  FProxyHost.clear();
  FProxyPort = "8080";
  FProxyUser.clear();
  FProxyPass.clear();
  FAliveHost.clear();
  FAlivePort.clear();
  FProtocol = "1.0";
  FKeepAlive = true;
  FStatus100 = false;
  FUserAgent = "Mozilla/4.0 (compatible; pxnet)";
  FDownloadSize = 0;
  FUploadSize = 0;
  FAddPortNumberToHost = true;
  FKeepAliveTimeout = 300;
  Clear();
}

THTTPClient::~THTTPClient() {
  // The socket goes first so that an open connection closes before the
  // buffers that belong to it.
  FSock.reset();
}

void THTTPClient::Clear() {
  FRangeStart = 0;
  FRangeEnd = 0;
  FDocument.Clear();
  FHeaders.Clear();
  FMimeType = "text/html";
}

void THTTPClient::DecodeStatus(const std::string& Value) {
  const std::string S = Trim(SeparateRight(Value, " "));
  FResultCode = StrToIntDef(Trim(SeparateLeft(S, " ")), 0);
  FResultString = Trim(SeparateRight(S, " "));
  if (FResultString == S) FResultString.clear();
}

std::string THTTPClient::PrepareHeaders() {
  if (FProtocol == "0.9") {
    return FHeaders.Count() > 0 ? FHeaders[0] + kCRLF : std::string(kCRLF);
  }
  return FHeaders.Text();
}

bool THTTPClient::InternalDoConnect(bool NeedSSL) {
  FSock->CloseSocket();
  FSock->Bind(FIPInterface, "0");
  if (FSock->LastError() != 0) return false;
  FSock->Connect(FTargetHost, FTargetPort);
  if (FSock->LastError() != 0) return false;
  if (NeedSSL) {
    TCustomSSL* Ssl = FSock->SSL();
    if (Ssl->SNIHost().empty()) Ssl->SetSNIHost(FTargetHost);
    // A server that stalls inside the handshake or a record is given as
    // long as any single read of this client.
    Ssl->SetTimeout(FTimeout);
    FSock->SSLDoConnect();
    // A server name the caller put there serves one handshake only.
    Ssl->SetSNIHost("");
    if (FSock->LastError() != 0) return false;
  }
  FAliveHost = FTargetHost;
  FAlivePort = FTargetPort;
  return true;
}

bool THTTPClient::InternalConnect(bool NeedSSL) {
  // A kept connection that is readable before a request has been closed by
  // the server or holds stale bytes: start afresh.
  if (FSock->Socket() == INVALID_SOCKET || FAliveHost != FTargetHost ||
      FAlivePort != FTargetPort || FSock->CanRead(0)) {
    return InternalDoConnect(NeedSSL);
  }
  return true;
}

bool THTTPClient::ReadUnknown() {
  do {
    const std::string S = FSock->RecvPacket(FTimeout);
    if (FSock->LastError() == 0) FDocument.Write(S.data(), static_cast<int64_t>(S.size()));
  } while (FSock->LastError() == 0);
  // The server closing the connection is the normal end of such a body.
  if (FSock->LastError() == WSAECONNRESET) {
    FSock->ResetLastError();
    return true;
  }
  return false;
}

bool THTTPClient::ReadIdentity(int Size) {
  if (Size < 1) return true;
  FDownloadSize = Size;
  FDocument.Reserve(FDocument.Position() + Size);
  FSock->RecvStreamSize(FDocument, FTimeout, Size);
  FDocument.SetPosition(FDocument.Size());
  return FSock->LastError() == 0;
}

bool THTTPClient::ReadChunked() {
  while (true) {
    std::string Line;
    do {
      Line = FSock->RecvString(FTimeout);
    } while (Line.empty() && FSock->LastError() == 0);
    if (FSock->LastError() != 0) break;
    std::string S = Trim(SeparateLeft(Line, " "));
    S = Trim(SeparateLeft(S, ";"));
    int32_t Size = 0;
    if (ParseChunkSize(S, Size) == ChunkSize::Overflow) return false;
    // The last chunk: its trailer and the final empty line stay unread.
    if (Size == 0) break;
    if (!ReadIdentity(Size)) break;
  }
  return FSock->LastError() == 0;
}

void THTTPClient::ParseCookies() {
  for (const std::string& Line : FHeaders.Lines()) {
    if (!BeginsWithNoCase(Line, "set-cookie:")) continue;
    std::string S = SeparateRight(Line, ":");
    S = Trim(SeparateLeft(S, ";"));
    const std::string Name = Trim(SeparateLeft(S, "="));
    const std::string Value = Trim(SeparateRight(S, "="));
    FCookies.SetValue(Name, Value);
  }
}

bool THTTPClient::HTTPMethod(const std::string& Method, const std::string& URL) {
  FResultCode = 500;
  FResultString.clear();
  FDownloadSize = 0;
  FUploadSize = 0;

  // Bytes that end a line would let the address or the method write
  // request lines of their own.
  if (HasLineBreakingByte(URL) || HasLineBreakingByte(Method)) return false;

  std::string Prot, User, Pass, Host, Port, Path, Para;
  std::string URI = ParseURL(URL, Prot, User, Pass, Host, Port, Path, Para);
  User = DecodeURL(User);
  Pass = DecodeURL(Pass);
  if (User.empty()) {
    User = FUserName;
    Pass = FPassword;
  }

  const bool Https = UpperCase(Prot) == "HTTPS";
  bool HTTPTunnel = false;
  if (Https) {
    HTTPTunnel = !FProxyHost.empty();
    FSock->SetHTTPTunnelIP(FProxyHost);
    FSock->SetHTTPTunnelPort(FProxyPort);
    FSock->SetHTTPTunnelUser(FProxyUser);
    FSock->SetHTTPTunnelPass(FProxyPass);
  } else {
    FSock->SetHTTPTunnelIP("");
    FSock->SetHTTPTunnelPort("");
    FSock->SetHTTPTunnelUser("");
    FSock->SetHTTPTunnelPass("");
  }
  const bool UsingProxy = !FProxyHost.empty() && !HTTPTunnel;

  const int64_t DocSize = FDocument.Size();
  const bool Sending = DocSize > 0;
  const bool Continue100 = FStatus100 && Sending && FProtocol == "1.1";

  // Every line goes in front of what is there, so the block ends up in
  // the reverse order of these insertions.
  if (Continue100) FHeaders.Insert(0, "Expect: 100-continue");
  if (Sending) {
    FHeaders.Insert(0, "Content-Length: " + std::to_string(DocSize));
    if (!FMimeType.empty()) FHeaders.Insert(0, "Content-Type: " + FMimeType);
  }
  if (!FUserAgent.empty()) FHeaders.Insert(0, "User-Agent: " + FUserAgent);
  if (FRangeStart > 0 || FRangeEnd > 0) {
    std::string Range = "Range: bytes=" + std::to_string(FRangeStart) + "-";
    if (FRangeEnd >= FRangeStart) Range += std::to_string(FRangeEnd);
    FHeaders.Insert(0, Range);
  }
  std::string CookieText;
  for (const std::string& Cookie : FCookies.Lines()) {
    if (!CookieText.empty()) CookieText += "; ";
    CookieText += Cookie;
  }
  if (!CookieText.empty()) FHeaders.Insert(0, "Cookie: " + CookieText);
  const std::string Prefix = UsingProxy ? "Proxy-" : "";
  if (FKeepAlive) {
    FHeaders.Insert(0, Prefix + "Connection: keep-alive");
    FHeaders.Insert(0, "Keep-Alive: " + std::to_string(FKeepAliveTimeout));
  } else {
    FHeaders.Insert(0, Prefix + "Connection: close");
  }
  if (!User.empty()) FHeaders.Insert(0, "Authorization: Basic " + EncodeBase64(User + ":" + Pass));
  if (UsingProxy && !FProxyUser.empty()) {
    FHeaders.Insert(0, "Proxy-Authorization: Basic " + EncodeBase64(FProxyUser + ":" + FProxyPass));
  }
  const std::string HostText = IsIP6(Host) ? "[" + Host + "]" : Host;
  if (FAddPortNumberToHost && Port != "80") {
    FHeaders.Insert(0, "Host: " + HostText + ":" + Port);
  } else {
    FHeaders.Insert(0, "Host: " + HostText);
  }
  if (UsingProxy) URI = Prot + "://" + HostText + ":" + Port + URI;
  if (URI == "/*") URI = "*";
  if (FProtocol == "0.9") {
    FHeaders.Insert(0, UpperCase(Method) + " " + URI);
  } else {
    FHeaders.Insert(0, UpperCase(Method) + " " + URI + " HTTP/" + FProtocol);
  }

  if (UsingProxy) {
    FTargetHost = FProxyHost;
    FTargetPort = FProxyPort;
  } else {
    FTargetHost = Host;
    FTargetPort = Port;
  }
  if (!FHeaders[FHeaders.Count() - 1].empty()) FHeaders.Add("");

  if (!InternalConnect(Https)) {
    FAliveHost.clear();
    FAlivePort.clear();
    return false;
  }

  // From here on a failure leaves the connection in an unknown place of
  // the exchange (a half-read body may still arrive), so it is not
  // offered for reuse.
  auto Fail = [this]() {
    FAliveHost.clear();
    FAlivePort.clear();
    return false;
  };

  FDocument.Seek(0);
  std::string Status100Error;
  // The header block of a final reply that arrived in place of "100".
  TStringList Status100Headers;
  if (Continue100) {
    FSock->SendString(PrepareHeaders());
    if (FSock->LastError() != 0) return Fail();
    std::string Line;
    do {
      Line = FSock->RecvString(FTimeout);
    } while (Line.empty() && FSock->LastError() == 0);
    DecodeStatus(Line);
    Status100Error = Line;
    do {
      Line = FSock->RecvString(FTimeout);
      Status100Headers.Add(Line);
    } while (!Line.empty() && FSock->LastError() == 0);
    if (FResultCode >= 100 && FResultCode <= 199) {
      Status100Error.clear();
      Status100Headers.Clear();
      FUploadSize = static_cast<int>(DocSize);
      SendWhole(*FSock, FDocument);
    }
  } else if (Sending && DocSize >= kSeparateBodySend) {
    FSock->SendString(PrepareHeaders());
    if (FSock->LastError() != 0) return Fail();
    FUploadSize = static_cast<int>(DocSize);
    SendWhole(*FSock, FDocument);
  } else if (Sending) {
    const std::string S = PrepareHeaders() + ReadStrFromStream(FDocument, DocSize);
    FUploadSize = static_cast<int>(S.size());
    FSock->SendString(S);
  } else {
    FSock->SendString(PrepareHeaders());
  }
  if (FSock->LastError() != 0) return Fail();

  Clear();
  int Size = -1;
  FTransferEncoding = TE_UNKNOWN;
  if (!Status100Error.empty()) {
    FHeaders.Add(Status100Error);
  } else {
    do {
      std::string Line;
      do {
        Line = FSock->RecvString(FTimeout);
      } while (Line.empty() && FSock->LastError() == 0);
      if (BeginsWithNoCase(Line, "HTTP/")) {
        FHeaders.Add(Line);
        DecodeStatus(Line);
      } else {
        // A server without a status line: what came is body.
        WriteStrToStream(FDocument, Line + kCRLF);
        FResultCode = 0;
      }
    } while (FSock->LastError() == 0 && FResultCode == 100);
  }

  bool ToClose = FProtocol != "1.1";
  if (FHeaders.Count() > 0) {
    TStringList Block;
    if (!Status100Error.empty()) {
      // The final reply came during the 100-continue step, which already
      // read its header block.
      for (const std::string& Line : Status100Headers.Lines()) Block.Add(Line);
    } else {
      std::string Line;
      do {
        Line = FSock->RecvString(FTimeout);
        Block.Add(Line);
      } while (!Line.empty() && FSock->LastError() == 0);
    }
    int X = 0;
    while (X < Block.Count()) {
      const std::string S = NormalizeHeader(Block, X);
      FHeaders.Add(S);
      if (BeginsWithNoCase(S, "CONTENT-LENGTH:")) {
        Size = StrToIntDef(Trim(SeparateRight(S, " ")), -1);
        if (Size != -1 && FTransferEncoding == TE_UNKNOWN) FTransferEncoding = TE_IDENTITY;
      }
      if (BeginsWithNoCase(S, "CONTENT-TYPE:")) FMimeType = Trim(SeparateRight(S, " "));
      if (BeginsWithNoCase(S, "TRANSFER-ENCODING:")) {
        if (ContainsNoCase(Trim(SeparateRight(S, " ")), "CHUNKED")) FTransferEncoding = TE_CHUNKED;
      }
      if (UsingProxy) {
        if (BeginsWithNoCase(S, "PROXY-CONNECTION:") && ContainsNoCase(S, "CLOSE")) ToClose = true;
      } else {
        if (BeginsWithNoCase(S, "CONNECTION:") && ContainsNoCase(S, "CLOSE")) ToClose = true;
      }
    }
  }

  bool Result = FSock->LastError() == 0;
  if (!Result) return Fail();

  if (UpperCase(Method) != "HEAD" && FResultCode != 204 && FResultCode != 304) {
    switch (FTransferEncoding) {
      case TE_UNKNOWN:
        Result = ReadUnknown();
        break;
      case TE_IDENTITY:
        Result = ReadIdentity(Size);
        break;
      case TE_CHUNKED:
        Result = ReadChunked();
        break;
    }
  }

  FDocument.Seek(0);
  if (ToClose || !Result) {
    if (ToClose) FSock->CloseSocket();
    FAliveHost.clear();
    FAlivePort.clear();
  }
  ParseCookies();
  return Result;
}

bool HttpGetText(const std::string& URL, TStringList& Response) {
  THTTPClient Http;
  const bool Result = Http.HTTPMethod("GET", URL);
  if (Result) {
    Http.Document().Seek(0);
    Response.LoadFromStream(Http.Document());
  }
  return Result;
}

}  // namespace pxnet
