/*
 * Assembles a pxfetch command line that runs under env, and passes it to RunProgram. TempFile
 * creates input files that nothing here deletes.
 */
#include "pxfetch_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace pxtest {

std::vector<std::string> PxfetchCommand(const std::vector<std::string>& Env,
                                        const std::vector<std::string>& Args) {
  // env takes its -u options first, then assignments, then the program, so the order of these
  // insertions matters. Env {"no_proxy=a"} thus unsets the inherited no_proxy before setting it to
  // a. env replaces itself with pxfetch, so the exit code and a kill at the bound concern pxfetch.
  std::vector<std::string> Argv{"/usr/bin/env"};
  for (const char* Name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    Argv.insert(Argv.end(), {"-u", Name});
  }
  Argv.insert(Argv.end(), Env.begin(), Env.end());
  Argv.push_back(PXNET_TOOLS_DIR "/pxfetch");
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return Argv;
}

ProgramRun RunPxfetchWithEnv(const std::vector<std::string>& Env, const std::vector<std::string>& Args,
                             int BoundMs, int ErrFd) {
  return RunProgram(PxfetchCommand(Env, Args), BoundMs, ErrFd);
}

ProgramRun RunPxfetch(const std::vector<std::string>& Args, int BoundMs) {
  return RunPxfetchWithEnv({}, Args, BoundMs);
}

std::string TempFile(const std::string& Content) {
  std::string Name = ::testing::TempDir() + "pxfetch_test_XXXXXX";
  const int Fd = mkstemp(Name.data());
  if (Fd < 0) return {};
  const bool Written = write(Fd, Content.data(), Content.size()) == static_cast<ssize_t>(Content.size());
  close(Fd);
  return Written ? Name : std::string();
}

}  // namespace pxtest
