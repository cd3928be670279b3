// Real SOCKS proxies for tests, each on a free 127.0.0.1 port with its own
// configuration and logs in a private temp directory, stopped by its
// destructor:
//   DanteProxy       danted: SOCKS 4 and 5, connect and bind, no
//                    authentication (it refuses 4a host names);
//   MicrosocksProxy  microsocks: SOCKS 5 with a user name and password;
//   SshSocksForward  a private sshd on loopback and an `ssh -N -D` dynamic
//                    forward through it: SOCKS 4, 4a and 5.
//
//   if (auto Why = pxtest::DanteProxy::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
//   pxtest::DanteProxy Dante;
//   ASSERT_TRUE(Dante.Start()) << Dante.Error();
//   ... point a socket at 127.0.0.1:Dante.Port() ...
//
// The programs are killed when the thread that started them ends, so start
// them from a thread that outlives the proxy (the test's own thread).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pxtest {

class SocksProxyProcess {
 public:
  virtual ~SocksProxyProcess();
  SocksProxyProcess(const SocksProxyProcess&) = delete;
  SocksProxyProcess& operator=(const SocksProxyProcess&) = delete;

  // The SOCKS port on 127.0.0.1 (0 before a successful Start).
  int Port() const { return FPort; }
  const std::string& Error() const { return FError; }
  // The programs' own output and logs, for failure messages.
  std::string Logs() const;
  // Stops every program this object started, last started first.
  void Stop();

 protected:
  SocksProxyProcess();  // makes the temp directory
  // Starts Argv with its output in Dir()/Name.out and waits (bounded) until
  // Port accepts connections. False, with Error, when the program ended or
  // the port did not open in time; the program is then stopped.
  bool StartAndAwait(const std::string& Name, const std::vector<std::string>& Argv, int Port);
  // Runs a short helper command to its end (bounded); false when it fails.
  bool RunToEnd(const std::vector<std::string>& Argv);
  std::string Dir() const { return FDir; }
  void WriteFile(const std::string& Name, const std::string& Content) const;

  int FPort = 0;
  std::string FError;

 private:
  std::string FDir;
  std::vector<pid_t> FPids;
  std::vector<std::string> FLogs;
};

class DanteProxy : public SocksProxyProcess {
 public:
  static std::string Unavailable();
  // Allows connect, bind and the incoming connections of a bind.
  bool Start();
};

class MicrosocksProxy : public SocksProxyProcess {
 public:
  static std::string Unavailable();
  bool Start(const std::string& User, const std::string& Password);
};

class SshSocksForward : public SocksProxyProcess {
 public:
  static std::string Unavailable();
  // Makes the host and user keys, starts sshd, then the forward.
  bool Start();
};

}  // namespace pxtest
