// pxfetch: the command-line front end of pxnet. Fetches each address with
// one THTTPClient, one after the other, and writes the bodies to standard
// output or, in order, to one file. Exit status: 0 when every transfer
// completed, 1 when one failed or was refused, 2 for a bad command line.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"
#include "progress_meter.h"

namespace {

constexpr int kExitTransferFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: pxfetch [options] URL...\n"
    "Fetches each URL in turn over one connection object and writes the\n"
    "response bodies to standard output.\n"
    "\n"
    "  -X, --request METHOD   request method (default GET, or POST with a body)\n"
    "  -d, --data DATA        request body, sent as application/x-www-form-urlencoded;\n"
    "                         several are joined with '&'\n"
    "      --data-binary @FILE|DATA\n"
    "                         request body read unchanged from FILE ('-' = stdin)\n"
    "  -H, --header 'Name: value'\n"
    "                         extra request header; User-Agent and Content-Type\n"
    "                         replace the generated ones\n"
    "  -i, --include          write the status line and headers before each body\n"
    "  -o, --output FILE      write everything to FILE instead of standard output\n"
    "      --http1.0          speak HTTP/1.0 (default; one connection per request)\n"
    "      --http1.1          speak HTTP/1.1 (keeps the connection between URLs)\n"
    "  -x, --proxy HOST:PORT  send requests through an HTTP proxy\n"
    "  -u, --user USER:PASS   Basic credentials\n"
    "      --timeout MS       limit of each single read, in milliseconds\n"
    "      --cacert FILE      trust the CA certificates in FILE (PEM) for https\n"
    "                         instead of the system's\n"
    "  -k, --insecure         do not verify the https server's certificate or name\n"
    "      --limit-rate RATE  receive at most RATE bytes per second (suffixes K, M, G)\n"
    "      --urls-from FILE   read more URLs from FILE, one per line ('-' = stdin)\n"
    "  -h, --help             show this text\n"
    "\n"
    "Exit status: 0 when every transfer completed (whatever the HTTP status),\n"
    "1 when one failed, 2 for a bad command line.\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string method;  // empty: GET, or POST when a body is given
  bool hasBody = false;
  std::string body;
  std::string bodyMimeType;
  std::vector<std::string> headers;
  std::string userAgent;
  bool hasUserAgent = false;
  std::string contentType;
  bool hasContentType = false;
  bool includeHeaders = false;
  std::string outputPath;
  std::string protocol;  // empty: the library's default
  std::string proxyHost;
  std::string proxyPort;
  bool hasCredentials = false;
  std::string user;
  std::string password;
  bool hasTimeout = false;
  int timeout = 0;
  std::string caFile;
  bool insecure = false;
  int limitRate = 0;  // bytes per second, 0 = unlimited
  std::vector<std::string> urls;
  bool help = false;
};

std::string ReadWholeFile(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  return content.str();
}

// One address per line; a CR that ends a line belongs to the line end, and
// lines that are empty after trimming are skipped.
void AppendUrlsFromText(const std::string& text, std::vector<std::string>& urls) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(" \t");
    urls.push_back(line.substr(first, last - first + 1));
  }
}

// HOST:PORT, [IPv6]:PORT or HOST, optionally written as http://HOST:PORT/.
void ParseProxy(std::string value, Options& opt) {
  if (pxnet::LowerCase(value.substr(0, 7)) == "http://") value.erase(0, 7);
  value = pxnet::SeparateLeft(value, "/");
  std::string host = value;
  std::string port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string::npos) throw UsageError("bad proxy address '" + value + "'");
    host = value.substr(1, close - 1);
    if (value.compare(close + 1, 1, ":") == 0) port = value.substr(close + 2);
  } else if (pxnet::CountOfChar(value, ':') == 1) {
    host = pxnet::SeparateLeft(value, ":");
    port = pxnet::SeparateRight(value, ":");
  }
  int32_t number = 0;
  if (host.empty() || (!port.empty() && (!pxnet::StrToIntStrict(port, number) || number < 1 ||
                                          number > 65535))) {
    throw UsageError("bad proxy address '" + value + "'");
  }
  opt.proxyHost = host;
  opt.proxyPort = port;
}

// Header lines the library composes itself would otherwise go out twice.
void AddHeader(const std::string& line, Options& opt) {
  const auto colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) {
    throw UsageError("header '" + line + "' is not of the form 'Name: value'");
  }
  const std::string name = pxnet::LowerCase(pxnet::Trim(line.substr(0, colon)));
  const std::string value = pxnet::Trim(line.substr(colon + 1));
  if (name == "user-agent") {
    opt.userAgent = value;
    opt.hasUserAgent = true;
  } else if (name == "content-type") {
    opt.contentType = value;
    opt.hasContentType = true;
  } else {
    opt.headers.push_back(line);
  }
}

void AppendBody(const std::string& part, Options& opt) {
  if (opt.hasBody) opt.body += '&';
  opt.body += part;
  opt.hasBody = true;
  opt.bodyMimeType = "application/x-www-form-urlencoded";
}

Options ParseCommandLine(int argc, char** argv) {
  Options opt;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      opt.urls.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A short option takes its value attached (-XPUT) or as the next word.
    const bool isShort = arg[1] != '-';
    const std::string name = isShort ? arg.substr(0, 2) : arg;
    auto value = [&]() -> std::string {
      if (isShort && arg.size() > 2) return arg.substr(2);
      if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
      return argv[++i];
    };
    if (isShort && arg.size() > 2 && (name == "-i" || name == "-h" || name == "-k")) {
      throw UsageError("unknown option " + arg);
    }
    if (name == "-h" || name == "--help") {
      opt.help = true;
    } else if (name == "-X" || name == "--request") {
      opt.method = value();
      if (opt.method.empty()) throw UsageError("empty method");
    } else if (name == "-d" || name == "--data") {
      AppendBody(value(), opt);
    } else if (name == "--data-binary") {
      const std::string v = value();
      AppendBody(v.size() > 1 && v[0] == '@' ? ReadWholeFile(v.substr(1)) : v, opt);
    } else if (name == "-H" || name == "--header") {
      AddHeader(value(), opt);
    } else if (name == "-i" || name == "--include") {
      opt.includeHeaders = true;
    } else if (name == "-o" || name == "--output") {
      opt.outputPath = value();
    } else if (name == "--http1.0") {
      opt.protocol = "1.0";
    } else if (name == "--http1.1") {
      opt.protocol = "1.1";
    } else if (name == "-x" || name == "--proxy") {
      ParseProxy(value(), opt);
    } else if (name == "-u" || name == "--user") {
      const std::string v = value();
      opt.hasCredentials = true;
      opt.user = pxnet::SeparateLeft(v, ":");
      opt.password = v.find(':') == std::string::npos ? "" : pxnet::SeparateRight(v, ":");
    } else if (name == "--timeout") {
      const std::string v = value();
      int32_t ms = 0;
      if (!pxnet::StrToIntStrict(v, ms) || ms < 0) {
        throw UsageError("--timeout needs a number of milliseconds, not '" + v + "'");
      }
      opt.hasTimeout = true;
      opt.timeout = ms;
    } else if (name == "--cacert") {
      opt.caFile = value();
      if (opt.caFile.empty()) throw UsageError("--cacert needs a file name");
    } else if (name == "-k" || name == "--insecure") {
      opt.insecure = true;
    } else if (name == "--limit-rate") {
      const std::string v = value();
      if (!ParseByteRate(v, opt.limitRate)) {
        throw UsageError("--limit-rate needs a positive byte rate such as 100K, not '" + v + "'");
      }
    } else if (name == "--urls-from") {
      AppendUrlsFromText(ReadWholeFile(value()), opt.urls);
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (!opt.help && opt.urls.empty()) throw UsageError("no URL given");
  return opt;
}

void ReportError(int code, const std::string& text) {
  std::fprintf(stderr, "pxfetch: error %d: %s\n", code, text.c_str());
}

// The settings that stay on the object for every transaction.
void ApplySettings(const Options& opt, pxnet::THTTPClient& http) {
  if (!opt.protocol.empty()) http.SetProtocol(opt.protocol);
  if (!opt.proxyHost.empty()) {
    http.SetProxyHost(opt.proxyHost);
    if (!opt.proxyPort.empty()) http.SetProxyPort(opt.proxyPort);
  }
  if (opt.hasCredentials) {
    http.SetUserName(opt.user);
    http.SetPassword(opt.password);
  }
  if (opt.hasTimeout) http.SetTimeout(opt.timeout);
  if (!opt.caFile.empty()) http.Sock()->SSL()->SetCertCAFile(opt.caFile);
  if (opt.insecure) http.Sock()->SSL()->SetVerifyCert(false);
  if (opt.hasUserAgent) http.SetUserAgent(opt.userAgent);
  if (opt.limitRate > 0) http.Sock()->SetMaxRecvBandwidth(opt.limitRate);
}

// Clear() empties headers and body after every transaction, so the request
// inputs go back on before each one.
void PrepareRequest(const Options& opt, pxnet::THTTPClient& http) {
  http.Clear();
  for (const auto& line : opt.headers) http.Headers().Add(line);
  if (opt.hasBody) {
    http.Document().Write(opt.body.data(), static_cast<int64_t>(opt.body.size()));
    http.SetMimeType(opt.hasContentType ? opt.contentType : opt.bodyMimeType);
  } else if (opt.hasContentType) {
    http.Headers().Add("Content-Type: " + opt.contentType);
  }
}

bool WriteResponse(const Options& opt, pxnet::THTTPClient& http, std::FILE* out) {
  if (opt.includeHeaders) {
    const std::string head = http.Headers().Text();
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
  }
  const auto size = static_cast<size_t>(http.Document().Size());
  return size == 0 || std::fwrite(http.Document().Memory(), 1, size, out) == size;
}

const char* LineBreakRefusal(const Options& opt) {
  if (pxnet::HasLineBreakingByte(opt.method)) return "method contains a line break or NUL byte";
  for (const auto& line : opt.headers) {
    if (pxnet::HasLineBreakingByte(line)) return "header contains a line break or NUL byte";
  }
  if (pxnet::HasLineBreakingByte(opt.userAgent) || pxnet::HasLineBreakingByte(opt.contentType)) {
    return "header contains a line break or NUL byte";
  }
  return nullptr;
}

int Run(const Options& opt) {
  if (const char* refusal = LineBreakRefusal(opt)) {
    ReportError(0, refusal);
    return kExitUsage;
  }

  std::FILE* out = stdout;
  if (!opt.outputPath.empty()) {
    out = std::fopen(opt.outputPath.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "pxfetch: cannot open '%s': %s\n", opt.outputPath.c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  static char outBuffer[1 << 20];
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);

  try {
    pxnet::EnsureNetModules();
  } catch (const pxnet::ESocketError& e) {
    ReportError(e.ErrorCode(), e.ErrorMessage());
    return kExitTransferFailed;
  }

  const std::string method = !opt.method.empty() ? opt.method : opt.hasBody ? "POST" : "GET";
  pxnet::THTTPClient http;
  ApplySettings(opt, http);
  // Progress goes to a terminal only, and only when the body does not.
  TProgressMeter progress(stderr);
  const bool showProgress = !opt.outputPath.empty() && isatty(fileno(stderr));
  if (showProgress) progress.Attach(*http.Sock());

  bool allCompleted = true;
  for (const auto& url : opt.urls) {
    if (pxnet::HasLineBreakingByte(url)) {
      ReportError(0, "address contains a line break or NUL byte");
      allCompleted = false;
      continue;
    }
    PrepareRequest(opt, http);
    if (showProgress) progress.Begin(url);
    const bool completed = http.HTTPMethod(method, url);
    if (showProgress) progress.End();
    if (!completed) {
      const auto* sock = http.Sock();
      if (sock->LastError() != 0) {
        ReportError(sock->LastError(), sock->LastErrorDesc());
      } else {
        ReportError(0, "the transfer did not complete (status " +
                           std::to_string(http.ResultCode()) + ")");
      }
      allCompleted = false;
      continue;
    }
    if (!WriteResponse(opt, http, out)) break;
  }

  const bool written = !std::ferror(out) && std::fflush(out) == 0;
  const bool closed = out == stdout || std::fclose(out) == 0;
  if (!written || !closed) {
    const std::string target =
        opt.outputPath.empty() ? "to standard output" : "'" + opt.outputPath + "'";
    std::fprintf(stderr, "pxfetch: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
    return kExitTransferFailed;
  }
  return allCompleted ? 0 : kExitTransferFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  try {
    opt = ParseCommandLine(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pxfetch: %s (see pxfetch --help)\n", e.what());
    return kExitUsage;
  }
  if (opt.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Run(opt);
}
