// pxfetch's command line: the options one table describes, the parser and
// the help text, both made from that table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol_list.h"
#include "pxnet/tls_contract.h"

namespace pxfetch {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The proxy of every request: none, an HTTP proxy, or a SOCKS proxy of a
// version, with host names resolved by pxfetch or by the proxy.
enum class ProxyKind { None, Http, Socks4, Socks4a, Socks5, Socks5Hostname };

// One part of a -F form: a value, a value read from a file (<FILE), or a
// file sent as one (@FILE).
struct FormPart {
  std::string name;
  std::string value;
  std::string path;      // @FILE: the file to send
  std::string fileName;  // ;filename=, in place of the path's last component
  std::string type;      // ;type=
};

// What is told of a transfer's events: nothing, -v's lines on standard
// error, or a full trace with its bytes in hexadecimal or as text alone.
enum class TraceStyle { None, Verbose, Hex, Ascii };

struct Options {
  std::string method;  // empty: GET, or POST when a body is given
  bool hasBody = false;
  std::string body;
  std::string bodyMimeType;
  bool hasJson = false;
  std::vector<FormPart> formParts;  // -F: a multipart/form-data body
  std::string uploadPath;           // -T: the file sent with PUT ("-": standard input)
  std::string cookieFile;           // -b FILE: cookies to start with
  std::string cookieJar;            // -c FILE: where the cookies go at the end
  std::vector<std::string> headers;
  std::string userAgent;
  bool hasUserAgent = false;
  std::string contentType;
  bool hasContentType = false;
  bool hasAccept = false;  // -H Accept, given or emptied, in place of the default
  // Authorization given with -H takes the place of the one -u composes.
  bool hasAuthorizationHeader = false;
  bool closeConnection = false;  // -H 'Connection: close'
  // -H 'Expect: 100-continue' as given: a body over HTTP/1.1 then waits for
  // the server's "100 Continue", at most expect100TimeoutMs (0: as long as
  // any read).
  std::string expectContinueLine;
  int expect100TimeoutMs = 1000;
  // -H for Host, Connection, Keep-Alive and Content-Length: the name as
  // given and the value that replaces the generated line; an empty value
  // removes it.
  std::vector<std::pair<std::string, std::string>> lineChanges;
  bool includeHeaders = false;
  bool head = false;  // -I: HEAD, and the headers are what is written
  std::string outputPath;  // empty or "-": standard output
  bool remoteName = false;  // -O: the file is named after the address's path
  bool remoteTime = false;  // -R: the file takes the reply's Last-Modified time
  bool remoteHeaderName = false;  // -J: with -O, the name the reply's Content-Disposition gives
  bool createDirs = false;  // --create-dirs: -o's missing folders are made
  bool getQuery = false;  // -G: the body data goes into the query of a GET
  bool followRedirects = false;
  AllowedSchemes protocols;          // --proto: the schemes of every request
  AllowedSchemes redirectProtocols;  // --proto-redir: those a redirect may lead to
  int maxRedirs = 50;  // -1: no limit
  bool silent = false;
  bool showError = false;
  bool progressBar = false;      // -#: the '#' bar in place of the progress line
  bool noProgressMeter = false;  // --no-progress-meter: no progress, messages still shown
  bool failOnError = false;
  bool failWithBody = false;  // --fail-with-body: exit 22, the body still written
  std::string headerDump;     // -D: every response's header block goes here
  // -C: the byte the body continues at, appended to the output file;
  // -1 none, resumeAuto: the file's present size.
  int64_t resumeFrom = -1;
  bool resumeAuto = false;
  // -v, --trace, --trace-ascii: the last of them wins.
  TraceStyle trace = TraceStyle::None;
  std::string traceFile;   // "-": standard output
  bool traceTime = false;  // --trace-time: each event's local time first
  bool hasWriteOut = false;
  std::string writeOut;
  std::string protocol = "1.1";
  ProxyKind proxyKind = ProxyKind::None;
  // A proxy option was given (-x "" among them): the environment's proxy
  // variables are not read.
  bool proxyGiven = false;
  bool hasNoProxy = false;  // --noproxy, in place of no_proxy
  std::string noProxy;
  std::string proxyHost;
  std::string proxyPort;  // empty: the default of the kind
  // From --proxy-user, or from user:pass@ in the proxy address when
  // --proxy-user is not given.
  bool hasProxyCredentials = false;
  bool proxyCredentialsFromOption = false;
  std::string proxyUser;
  std::string proxyPassword;
  // -n, --netrc-file: credentials from a .netrc file for each request's
  // host, unless -u gives them; --netrc-optional: the same.
  bool netrc = false;
  std::string netrcFile;  // empty: .netrc in the home folder
  bool hasCredentials = false;
  std::string user;
  std::string password;
  bool hasTimeout = false;
  int timeout = 0;
  int connectTimeoutMs = 0;  // 0: no limit
  int maxTimeMs = 0;         // 0: no limit
  std::string caFile;
  bool insecure = false;
  // --tlsv1.x and --tls-max: the lowest and highest TLS version.
  pxnet::TTLSVersion tlsMin = pxnet::TV_Default;
  pxnet::TTLSVersion tlsMax = pxnet::TV_Default;
  std::string certFile;     // --cert: the client certificate, and its key without --key
  std::string keyFile;      // --key
  std::string keyPassword;  // --pass, or the password after --cert's file name
  std::string certType = "PEM";
  std::string keyType = "PEM";
  bool hasPinnedPubKey = false;
  std::string pinnedPubKey;  // --pinnedpubkey, as given
  bool compressed = false;  // --compressed: ask for deflate or gzip, write the body decoded
  int limitRate = 0;  // bytes per second, 0 = unlimited
  // --speed-limit, --speed-time: a body slower than speedLimit bytes per
  // second over speedTimeMs fails (exit 28); 0: not checked.
  int speedLimit = 0;
  int speedTimeMs = 0;
  int64_t maxFilesize = 0;  // --max-filesize: the largest body accepted, 0 = any
  int retries = 0;    // --retry: tries after the first for transient failures
  int retryDelayMs = 0;    // 0: start at one second and double
  int retryMaxTimeMs = 0;  // 0: no limit on the time spent retrying
  bool retryConnRefused = false;
  int ipVersion = 0;  // -4 or -6: addresses of that version only; 0: either
  std::vector<std::string> urls;
  bool globOff = false;
  // --resolve HOST:PORT:ADDRESS: where the client connects for HOST:PORT.
  struct Resolve {
    std::string host, port, address;
  };
  std::vector<Resolve> resolves;  // -g: [ ] and { } in addresses are what they are
  // --unix-socket, --abstract-unix-socket: every connection goes to this
  // local socket, without proxy; requests still name the address's host.
  std::string unixSocket;
  bool abstractUnixSocket = false;
  std::string configFile;  // -K, while its words are read
  bool help = false;
  bool version = false;
};

// Sets the proxy fields of Opt from an address of -x or of a proxy
// variable; "" is no proxy. Throws UsageError for an unusable address.
void ParseProxy(const std::string& value, Options& opt);

// Throws UsageError for a command line that cannot be run.
Options ParseCommandLine(int argc, char** argv);

// The text of --help.
std::string UsageText();

// One option as --help lists it; the manual page and the shell completion
// are made from these rows too.
struct OptionHelp {
  const char* shortName;  // "-X", or nullptr
  const char* longName;   // "--request"
  const char* valueName;  // "METHOD", or nullptr for an option without a value
  const char* help;       // lines separated by '\n'
};
std::vector<OptionHelp> OptionHelpRows();

// The paragraphs of --help before and after the options.
extern const char* const kUsageSummary;
extern const char* const kExitStatusSummary;

}  // namespace pxfetch
