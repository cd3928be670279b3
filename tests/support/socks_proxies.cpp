/*
 * Starts real SOCKS proxies as child processes on loopback ports: Dante, microsocks, and an ssh
 * client forwarding through a private sshd. Each Start picks a free port, launches the program
 * through the shared StartAndAwait and, if that fails, tries again with a new pick; FPort is set
 * only once the port accepts. Configuration, keys and output live in a temporary directory of the
 * object, and FPids holds the children that came up, so the destructor stops them and then removes
 * the directory.
 */
#include "socks_proxies.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "programs.h"

namespace pxtest {

namespace {

const char* const kDanted = "/usr/sbin/danted";
const char* const kMicrosocks = "/usr/bin/microsocks";
const char* const kSshd = "/usr/sbin/sshd";
const char* const kSsh = "/usr/bin/ssh";
const char* const kSshKeygen = "/usr/bin/ssh-keygen";
// A picked port is free only at that moment; another program may take it before the child binds
// it, so a start is tried again with a new pick.
constexpr int kStartTries = 5;
constexpr auto kStartWait = std::chrono::seconds(15);
constexpr auto kHelperWait = std::chrono::seconds(30);
constexpr auto kStopWait = std::chrono::milliseconds(5000);

std::string MissingOf(std::initializer_list<const char*> Programs, const char* Package) {
  for (const char* P : Programs) {
    if (access(P, X_OK) != 0) {
      return std::string(P) + " is not installed (Debian package " + Package +
             "; ./test.sh installs it)";
    }
  }
  return "";
}

}  // namespace

SocksProxyProcess::SocksProxyProcess() {
  // mkdtemp writes the chosen name over the Xs, so this must be a writable array. The directory it
  // makes is open to its owner only.
  char Template[] = "/tmp/pxnet-socks-XXXXXX";
  if (mkdtemp(Template) == nullptr) throw std::runtime_error("cannot make a temp directory");
  FDir = Template;
}

SocksProxyProcess::~SocksProxyProcess() {
  Stop();
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

void SocksProxyProcess::Stop() {
  // Last started, first stopped: the ssh client goes before the sshd it is connected to.
  while (!FPids.empty()) {
    StopChild(FPids.back(), kStopWait);
    FPids.pop_back();
  }
  FPort = 0;
}

void SocksProxyProcess::WriteFile(const std::string& Name, const std::string& Content) const {
  std::ofstream Out(FDir + "/" + Name, std::ios::binary | std::ios::trunc);
  Out << Content;
  if (!Out) throw std::runtime_error("cannot write " + FDir + "/" + Name);
}

std::string SocksProxyProcess::Logs() const {
  std::string Text;
  for (const std::string& Name : FLogs)
    Text += "--- " + Name + ":\n" + ReadFileBytes(FDir + "/" + Name);
  return Text;
}

// True means that the program ended, not that it succeeded: its exit status is not looked at, so
// SshSocksForward::Start checks for the public key file itself.
bool SocksProxyProcess::RunToEnd(const std::vector<std::string>& Argv) {
  const std::string Out = "helper.out";
  FLogs.push_back(Out);
  const pid_t Pid = SpawnTiedChild(Argv, FDir, FDir + "/" + Out, FError);
  if (Pid < 0) return false;
  if (!ReapWithin(Pid, kHelperWait)) {
    StopChild(Pid, kStopWait);
    FError = Argv[0] + " did not finish in time";
    return false;
  }
  return true;
}

bool SocksProxyProcess::StartAndAwait(const std::string& Name, const std::vector<std::string>& Argv,
                                      int Port) {
  const std::string Out = Name + ".out";
  FLogs.push_back(Out);
  const pid_t Pid = SpawnTiedChild(Argv, FDir, FDir + "/" + Out, FError);
  if (Pid < 0) return false;
  const auto Deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < Deadline) {
    // Asked before the port is tried: if another program holds the port, the child exits while the
    // port still accepts, and that must not pass for a start.
    if (ChildEnded(Pid)) {
      FError = Name + " exited at start:\n" + Logs();
      return false;
    }
    if (LoopbackPortAccepts(Port)) {
      // Only a child that came up is recorded. On the other paths it has ended or is stopped here,
      // so a caller can simply try again.
      FPids.push_back(Pid);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  StopChild(Pid, kStopWait);
  FError = Name + " did not accept on port " + std::to_string(Port) + " in time:\n" + Logs();
  return false;
}

std::string DanteProxy::Unavailable() { return MissingOf({kDanted}, "dante-server"); }

bool DanteProxy::Start() {
  for (int Try = 0; Try < kStartTries; ++Try) {
    const int Port = PickFreeLoopbackPort();
    if (Port == 0) continue;
    // Runs as root (the tests do) so that no other account is needed.
    WriteFile("danted.conf", "logoutput: " + Dir() + "/danted.log\n"
                             "internal: 127.0.0.1 port = " + std::to_string(Port) + "\n"
                             "external: 127.0.0.1\n"
                             "clientmethod: none\n"
                             "socksmethod: none\n"
                             "user.privileged: root\n"
                             "user.unprivileged: root\n"
                             "client pass {\n"
                             "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                             "}\n"
                             "socks pass {\n"
                             "  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
                             "  command: bind connect bindreply\n"
                             "  log: error\n"
                             "}\n");
    if (StartAndAwait("danted", {kDanted, "-f", Dir() + "/danted.conf", "-N", "1"}, Port)) {
      FPort = Port;
      return true;
    }
  }
  // The configuration sends danted's log to a file of its own, which Logs does not include.
  FError += "\n--- danted.log:\n" + ReadFileBytes(Dir() + "/danted.log");
  return false;
}

std::string MicrosocksProxy::Unavailable() { return MissingOf({kMicrosocks}, "microsocks"); }

bool MicrosocksProxy::Start(const std::string& User, const std::string& Password) {
  for (int Try = 0; Try < kStartTries; ++Try) {
    const int Port = PickFreeLoopbackPort();
    if (Port == 0) continue;
    if (StartAndAwait("microsocks",
                      {kMicrosocks, "-i", "127.0.0.1", "-p", std::to_string(Port), "-u", User, "-P",
                       Password},
                      Port)) {
      FPort = Port;
      return true;
    }
  }
  return false;
}

std::string SshSocksForward::Unavailable() {
  const std::string Server = MissingOf({kSshd}, "openssh-server");
  return Server.empty() ? MissingOf({kSsh, kSshKeygen}, "openssh-client") : Server;
}

bool SshSocksForward::Start() {
  // sshd refuses to start without its privilege separation directory.
  std::error_code Ignored;
  std::filesystem::create_directories("/run/sshd", Ignored);
  if (!RunToEnd({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", Dir() + "/host_key"}) ||
      !RunToEnd({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", Dir() + "/user_key"}) ||
      !std::filesystem::exists(Dir() + "/user_key.pub")) {
    if (FError.empty()) FError = "ssh-keygen made no keys:\n" + Logs();
    return false;
  }
  // Done once for all tries. copy_file throws if the target exists, so this step works once per
  // object.
  std::filesystem::copy_file(Dir() + "/user_key.pub", Dir() + "/authorized_keys");
  for (int Try = 0; Try < kStartTries; ++Try) {
    const int SshdPort = PickFreeLoopbackPort();
    const int Port = PickFreeLoopbackPort();
    // Neither port is bound yet, so both picks may give the same one; sshd and ssh need one each.
    if (SshdPort == 0 || Port == 0 || SshdPort == Port) continue;
    // ssh is given no user name and so logs in as the account that runs the tests; if that is
    // root, PermitRootLogin lets it in by key.
    WriteFile("sshd_config", "Port " + std::to_string(SshdPort) + "\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey " + Dir() + "/host_key\n"
                             "PidFile " + Dir() + "/sshd.pid\n"
                             "AuthorizedKeysFile " + Dir() + "/authorized_keys\n"
                             "StrictModes no\n"
                             "UsePAM no\n"
                             "PermitRootLogin prohibit-password\n"
                             "PubkeyAuthentication yes\n"
                             "PasswordAuthentication no\n"
                             "KbdInteractiveAuthentication no\n"
                             "AllowTcpForwarding yes\n"
                             "LogLevel ERROR\n");
    if (!StartAndAwait("sshd", {kSshd, "-D", "-e", "-f", Dir() + "/sshd_config"}, SshdPort)) {
      continue;
    }
    // BatchMode makes ssh fail instead of asking a question nobody answers, and
    // ExitOnForwardFailure makes it exit if it cannot listen on Port, which StartAndAwait notices.
    // The host key is newly made, so no known hosts file could list it.
    if (StartAndAwait("ssh",
                      {kSsh, "-N", "-F", "/dev/null", "-D", "127.0.0.1:" + std::to_string(Port),
                       "-p", std::to_string(SshdPort), "-i", Dir() + "/user_key", "-o",
                       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                       "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-o", "LogLevel=ERROR",
                       "127.0.0.1"},
                      Port)) {
      FPort = Port;
      return true;
    }
    // sshd is already in FPids here; it must end before the next try starts another one on new
    // ports.
    Stop();
  }
  return false;
}

}  // namespace pxtest
