/*
 * Runs nginx as a child process from a generated configuration inside a private directory. Start
 * picks a port and StartOnce writes the configuration, spawns nginx and polls until the port
 * accepts, and a failed attempt is repeated with a newly picked port. FPid and FPort are set only
 * once the port accepts, and a positive FPid marks a running server. TLS settings are read when
 * the configuration is written, so they have to be in place before Start.
 */
#include "nginx_server.h"
#include "programs.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"

namespace pxtest {

namespace {

const char* const kNginx = "/usr/sbin/nginx";
constexpr int kStartTries = 5;
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);

void WriteFile(const std::filesystem::path& Path, const std::string& Content) {
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
  if (!Out) throw std::runtime_error("cannot write " + Path.string());
}

}  // namespace

std::string NginxServer::Unavailable() {
  if (access(kNginx, X_OK) != 0) {
    return std::string(kNginx) + " is not installed (Debian package nginx-light; ./test.sh installs it)";
  }
  return "";
}

NginxServer::NginxServer() {
  char Template[] = "/tmp/pxnet-nginx-XXXXXX";
  if (mkdtemp(Template) == nullptr) throw std::runtime_error("cannot make a temp directory");
  FDir = Template;
  FDocRoot = FDir + "/www";
  std::filesystem::create_directories(FDocRoot);
  std::filesystem::create_directories(FDir + "/tmp");
}

NginxServer::~NginxServer() {
  // nginx has to be stopped before its directory goes, since its logs and temp files live there.
  Stop();
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

void NginxServer::AddFile(const std::string& RelativePath, const std::string& Content) {
  // RelativePath must not begin with a slash: joining an absolute path would discard the docroot.
  WriteFile(std::filesystem::path(FDocRoot) / RelativePath, Content);
}

void NginxServer::EnableTls(const std::string& CertFile, const std::string& KeyFile) {
  FTlsCert = CertFile;
  FTlsKey = KeyFile;
}

std::string NginxServer::Url(const std::string& Path) const {
  // An empty certificate path means plain HTTP, here and in the generated configuration.
  return (FTlsCert.empty() ? "http://" : "https://") + std::string("127.0.0.1:") +
         std::to_string(FPort) + Path;
}

std::string NginxServer::ErrorLog() const { return ReadFileBytes(FDir + "/error.log"); }

bool NginxServer::Start(const std::string& ServerExtra) {
  // A server already running is kept as it is, and ServerExtra is then ignored.
  if (FPid > 0) return true;
  // Another process can take the picked port before nginx binds it, hence the retries. A mistake
  // in ServerExtra fails all five attempts; if nginx neither exits nor accepts, each one lasts the
  // full 10 seconds.
  for (int Try = 0; Try < kStartTries; ++Try) {
    const int Port = PickFreeLoopbackPort();
    if (Port == 0) continue;
    if (StartOnce(Port, ServerExtra)) return true;
  }
  return false;
}

bool NginxServer::StartOnce(int Port, const std::string& ServerExtra) {
  const std::string Conf = FDir + "/nginx.conf";
  const std::string Tmp = FDir + "/tmp";
  std::ostringstream C;
  // Without daemon and master modes nginx stays one process, so the spawned pid is the server
  // itself and signals to it reach the right process.
  C << "daemon off;\n"
    << "master_process off;\n"
    << "worker_processes 1;\n"
    << "error_log " << FDir << "/error.log warn;\n"
    << "pid " << FDir << "/nginx.pid;\n"
    << "events { worker_connections 64; }\n"
    << "http {\n"
    << "  access_log off;\n"
    << "  client_body_temp_path " << Tmp << "/body;\n"
    << "  proxy_temp_path " << Tmp << "/proxy;\n"
    << "  fastcgi_temp_path " << Tmp << "/fastcgi;\n"
    << "  uwsgi_temp_path " << Tmp << "/uwsgi;\n"
    << "  scgi_temp_path " << Tmp << "/scgi;\n"
    << "  keepalive_requests 1000000;\n"
    << "  keepalive_timeout 60s;\n"
    << "  default_type application/octet-stream;\n"
    << "  types { text/html html; text/plain txt; }\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << Port << (FTlsCert.empty() ? "" : " ssl") << ";\n"
    << "    server_name localhost;\n";
  if (!FTlsCert.empty()) {
    C << "    ssl_certificate " << FTlsCert << ";\n"
      << "    ssl_certificate_key " << FTlsKey << ";\n";
  }
  C << "    root " << FDocRoot << ";\n"
    << ServerExtra << "\n"
    << "  }\n"
    << "}\n";
  WriteFile(Conf, C.str());

  const std::string Out = FDir + "/stderr.log";
  const std::string ErrLog = FDir + "/error.log";
  const pid_t Pid = SpawnTiedChild({kNginx, "-p", FDir + "/", "-e", ErrLog, "-c", Conf}, "", Out,
                                   FError);
  if (Pid < 0) return false;

  const auto Deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < Deadline) {
    // Checking for an exit first reports a bad configuration or a taken port at once, with nginx's
    // own log, instead of waiting out the deadline.
    if (ChildEnded(Pid)) {
      FError = "nginx exited at start: " + ErrorLog();
      return false;
    }
    if (LoopbackPortAccepts(Port)) {
      FPid = Pid;
      FPort = Port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // FPid was never set on this path, so Stop would not end this child; it has to be killed and
  // reaped here.
  kill(Pid, SIGKILL);
  ReapWithin(Pid, std::chrono::milliseconds(kStopWait));
  FError = "nginx did not accept on its port in time: " + ErrorLog();
  return false;
}

void NginxServer::Stop() {
  if (FPid <= 0) return;
  StopChild(FPid, std::chrono::duration_cast<std::chrono::milliseconds>(kStopWait));
  // Resetting the pid makes a second Stop harmless and lets Start launch a new server.
  FPid = -1;
}

}  // namespace pxtest
