// Running programs and reading files from tests, and a port that refuses.
#pragma once

#include <string>
#include <vector>

namespace pxtest {

struct ProgramRun {
  int ExitCode = -1;  // -1: killed at the bound, or did not start
  std::string Out;
  std::string Err;
  long PeakRssKiB = 0;  // RunMeasured: the program's largest resident set
};

// Runs Argv (Argv[0] a path) with standard input empty, collecting both
// output streams; a run that takes longer than BoundMs is killed. With
// ErrFd (such as a pseudo-terminal) standard error goes there instead, and
// Err stays empty.
ProgramRun RunProgram(const std::vector<std::string>& Argv, int BoundMs = 30000, int ErrFd = -1);
// As RunProgram, and PeakRssKiB is the program's largest resident set (0
// when unknown), as GNU time reads it: the program runs in a child of that
// small process, so no larger parent's memory counts toward it.
ProgramRun RunMeasured(const std::vector<std::string>& Argv, int BoundMs = 30000);
// Runs a command line with /bin/sh, in the same way.
ProgramRun RunShell(const std::string& Command, int BoundMs = 60000);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& Path);

// A loopback port held by a bound socket that does not listen, so that
// connects to it are refused for the object's life.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return FPort; }
  std::string Url(const std::string& Path) const;

 private:
  int FFd = -1;
  int FPort = 0;
};

}  // namespace pxtest
