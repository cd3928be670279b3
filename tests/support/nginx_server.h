// A real nginx on a free 127.0.0.1 port, with its own configuration, logs
// and temp files in a private temp directory, serving files the test
// writes. Stopped and cleaned up by the destructor.
//
//   if (auto Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
//   pxtest::NginxServer nginx;
//   nginx.AddFile("a.bin", bytes);
//   ASSERT_TRUE(nginx.Start()) << nginx.Error();
//   ... fetch nginx.Url("/a.bin") ...
#pragma once

#include <sys/types.h>

#include <string>

namespace pxtest {

class NginxServer {
 public:
  // Empty when nginx can be run here, else the reason a test should skip.
  static std::string Unavailable();

  NginxServer();  // makes the temp directory and an empty docroot
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Serves over TLS with this certificate (chain) and key, both PEM files;
  // call before Start. Url() then gives https addresses.
  void EnableTls(const std::string& CertFile, const std::string& KeyFile);
  // Writes a file below the docroot, making directories as needed.
  void AddFile(const std::string& RelativePath, const std::string& Content);
  // Starts nginx and waits (bounded) until its port accepts. ServerExtra
  // is added inside the server block. False with Error() on failure.
  // nginx is killed when the thread that started it ends, so start it from
  // a thread that outlives the server (the test's own thread).
  bool Start(const std::string& ServerExtra = "");
  void Stop();

  int Port() const { return FPort; }
  std::string Url(const std::string& Path) const;
  const std::string& DocRoot() const { return FDocRoot; }
  const std::string& Error() const { return FError; }
  // The text of nginx's error log, for failure messages.
  std::string ErrorLog() const;

 private:
  bool StartOnce(int Port, const std::string& ServerExtra);
  std::string FDir;
  std::string FDocRoot;
  std::string FError;
  std::string FTlsCert;
  std::string FTlsKey;
  int FPort = 0;
  pid_t FPid = -1;
};

}  // namespace pxtest
