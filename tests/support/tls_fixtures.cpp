/*
 * Drives the openssl command to make keys and certificates and to run s_server with them.
 * TlsMaterial runs one shell script in its constructor, and its certificate queries run openssl
 * again in the same directory. OpenSslServer has a directory of its own, with a www folder that is
 * the server's working directory and a log that doubles as the readiness signal. Start tries ports
 * through StartOnce, which polls that log until the server reports that it accepts connections.
 * Both classes delete their directory on destruction, the server after stopping its child.
 */
#include "tls_fixtures.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"

namespace pxtest {

namespace {

// The scripts search /usr/bin first, so they run the same program that Unavailable checks and
// StartOnce launches.
const char* const kOpenSsl = "/usr/bin/openssl";
constexpr int kStartTries = 5;
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);

// Every file the material consists of, made in the current directory. The
// leaf certificates share one RSA key; the CAs use quick EC keys.
const char* const kMakeMaterial = R"(set -e
openssl ecparam -name prime256v1 -genkey -noout -out ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=pxnet test CA"
openssl ecparam -name prime256v1 -genkey -noout -out other-ca.key
openssl req -x509 -new -key other-ca.key -out other-ca.pem -days 30 -subj "/CN=pxnet untrusted CA"
openssl genrsa -out server.key 2048
openssl req -new -key server.key -out server.csr -subj "/C=CZ/O=pxnet tests/CN=localhost"
openssl req -new -key server.key -out wrong.csr -subj "/CN=wrong.example"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > localhost.ext
printf 'subjectAltName=DNS:wrong.example\n' > wrong.ext
sign() { openssl x509 -req -in "$1" -CA "$2.pem" -CAkey "$2.key" -set_serial "$3" -days "$4" -extfile "$5" -out "$6"; }
sign server.csr ca 4660 30 localhost.ext server.pem
sign wrong.csr ca 2 30 wrong.ext wrong-name.pem
sign server.csr ca 3 -1 localhost.ext expired.pem
sign server.csr other-ca 4 30 localhost.ext unknown-ca.pem
cat server.pem ca.pem > server-chain.pem
openssl x509 -in server.pem -outform DER -out server.der
openssl rsa -in server.key -traditional -outform DER -out server-key.der
openssl rsa -in server.key -aes256 -passout pass:key-secret -out server-enc.key
openssl pkcs12 -export -in server.pem -inkey server.key -certfile ca.pem -passout pass:pfx-secret -out server.p12
openssl pkey -in server.key -pubout -out server-pub.pem
openssl pkey -in server.key -pubout -outform DER -out server-pub.der
openssl pkey -in other-ca.key -pubout -out other-pub.pem
)";

std::string MakeTempDir(const char* Prefix) {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the changed
  // string is the result.
  std::string Template = std::string("/tmp/") + Prefix + "-XXXXXX";
  if (mkdtemp(Template.data()) == nullptr) throw std::runtime_error("cannot make a temp directory");
  return Template;
}

// Runs a shell script in Dir; its output (both streams) goes to Output.
bool RunScript(const std::string& Dir, const std::string& Script, std::string& Output) {
  // Dir and Script travel as $1 and $2 instead of being pasted into the command, so they need no
  // quoting at this level; the extra "sh" fills $0. A failed cd skips the script and gives a
  // nonzero exit code.
  const ProgramRun Run =
      RunProgram({"/bin/sh", "-c", "cd \"$1\" && PATH=/usr/bin:/bin sh -c \"$2\" 2>&1", "sh", Dir, Script},
                 120000);
  Output = Run.Out;
  return Run.ExitCode == 0;
}

std::string OpenSslOutput(const std::string& Dir, const std::string& Args) {
  std::string Output;
  if (!RunScript(Dir, "openssl " + Args + "\n", Output))
    throw std::runtime_error("openssl " + Args + " failed: " + Output);
  return Output;
}

}  // namespace

std::string TlsMaterial::Unavailable() {
  if (access(kOpenSsl, X_OK) != 0)
    return std::string(kOpenSsl) + " is not installed (Debian package openssl)";
  return "";
}

TlsMaterial::TlsMaterial() : FDir(MakeTempDir("pxnet-tls")) {
  std::string Output;
  // The script's set -e stops it at the first failing command. The expired certificate comes from
  // signing with -1 days, which puts its end date in the past.
  if (!RunScript(FDir, kMakeMaterial, Output)) {
    // A constructor that throws gets no destructor call, so the directory has to be removed here.
    // The error_code form keeps a failed removal from hiding the openssl output.
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
    throw std::runtime_error("making the TLS test material failed: " + Output);
  }
}

TlsMaterial::~TlsMaterial() {
  // The error_code form does not report a failed removal by throwing, which would end the program
  // from a destructor.
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

std::string TlsMaterial::Md5Fingerprint(const std::string& CertFile) const {
  // "md5 Fingerprint=19:22:...:B6"
  const std::string Text = OpenSslOutput(FDir, "x509 -noout -fingerprint -md5 -in '" + CertFile + "'");
  const std::string Hex = Text.substr(Text.find('=') + 1);
  std::string Bytes;
  // Each step of 3 covers two hex digits and a colon: "19:22" gives 0x19 at I = 0 and 0x22 at I =
  // 3. The 16 pairs take 47 characters, and the bound stops the loop at the newline after them.
  for (size_t I = 0; I + 1 < Hex.size(); I += 3)
    Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
  return Bytes;
}

std::string TlsMaterial::KeyPin(const std::string& CertFile) const {
  std::string Output;
  // The digest stays binary until the last step, so the base64 text encodes 32 bytes in 44
  // characters. -A keeps it on one line without a newline, which would otherwise end up in the
  // pin.
  const std::string Script = "openssl x509 -in '" + CertFile +
                             "' -pubkey -noout | openssl pkey -pubin -outform DER | "
                             "openssl dgst -sha256 -binary | openssl base64 -A\n";
  if (!RunScript(FDir, Script, Output)) throw std::runtime_error("cannot pin " + CertFile + ": " + Output);
  return "sha256//" + Output;
}

unsigned long TlsMaterial::SubjectHash(const std::string& CertFile) const {
  // The hash is printed as hex digits, hence base 16; parsing stops at the newline.
  return std::stoul(OpenSslOutput(FDir, "x509 -noout -subject_hash -in '" + CertFile + "'"),
                    nullptr, 16);
}

const TlsMaterial& TestTls() {
  // If the constructor throws, the static stays unmade and the next call tries again.
  static const TlsMaterial Material;
  return Material;
}

OpenSslServer::OpenSslServer(Config C) : FConfig(std::move(C)), FDir(MakeTempDir("pxnet-s_server")) {
  // The folder must exist before AddFile writes into it and before the child is started in it.
  std::filesystem::create_directories(FDir + "/www");
}

OpenSslServer::~OpenSslServer() {
  // The child runs inside this directory and logs to it, so it is stopped before the removal.
  Stop();
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

void OpenSslServer::AddFile(const std::string& Name, const std::string& Content) {
  std::ofstream Out(FDir + "/www/" + Name, std::ios::binary | std::ios::trunc);
  Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!Out) throw std::runtime_error("cannot write " + Name);
}

std::string OpenSslServer::Url(const std::string& Host, const std::string& Path) const {
  // A successful Start fills in the port, so build URLs after it. A server on a local socket has
  // port 0 here.
  return "https://" + Host + ":" + std::to_string(FPort) + Path;
}

std::string OpenSslServer::Output() const { return ReadFileBytes(FDir + "/output.log"); }

bool OpenSslServer::Start() {
  if (FPid > 0) return true;
  // A local socket involves no port choice, so another try would meet the same conditions.
  if (!FConfig.LocalPath.empty()) return StartOnce(0);
  // Another process can take the picked port before s_server binds it, so a failed start is
  // repeated with a newly picked port.
  for (int Try = 0; Try < kStartTries; ++Try) {
    const int Port = PickFreeLoopbackPort();
    if (Port != 0 && StartOnce(Port)) return true;
  }
  return false;
}

bool OpenSslServer::StartOnce(int Port) {
  const std::string Log = FDir + "/output.log";
  // An ACCEPT line left by an earlier run would make the new server look ready at once.
  std::filesystem::remove(Log);
  std::vector<std::string> Args = {kOpenSsl, "s_server", "-cert", FConfig.CertFile, "-key", FConfig.KeyFile, "-WWW"};
  if (FConfig.LocalPath.empty())
    Args.insert(Args.end(), {"-accept", "127.0.0.1:" + std::to_string(Port)});
  else
    Args.insert(Args.end(), {"-unix", FConfig.LocalPath});
  Args.insert(Args.end(), FConfig.Options.begin(), FConfig.Options.end());
  if (!FConfig.ServerName.empty()) {
    Args.insert(Args.end(), {"-servername", FConfig.ServerName, "-cert2", FConfig.Cert2File,
                             "-key2", FConfig.Key2File});
  }
  const pid_t Pid = SpawnTiedChild(Args, FDir + "/www", Log, FError);
  if (Pid < 0) return false;
  // The server says ACCEPT once it listens.
  const auto Deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < Deadline) {
    // Checking for an early exit, such as on a port already in use, lets Start move on without
    // waiting out the deadline.
    if (ChildEnded(Pid)) {
      FError = "openssl s_server exited at start: " + Output();
      return false;
    }
    // On a local socket the line names it: "ACCEPT host:path".
    if (("\n" + Output()).find("\nACCEPT") != std::string::npos) {
      FPid = Pid;
      FPort = Port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // FPid is not set yet, so Stop could not reach this child; it has to be stopped here.
  StopChild(Pid, std::chrono::duration_cast<std::chrono::milliseconds>(kStopWait));
  FError = "openssl s_server did not listen in time: " + Output();
  return false;
}

void OpenSslServer::Stop() {
  if (FPid <= 0) return;
  StopChild(FPid, std::chrono::duration_cast<std::chrono::milliseconds>(kStopWait));
  // Clearing the pid makes a second Stop do nothing and lets Start launch the server again.
  FPid = -1;
}

}  // namespace pxtest
