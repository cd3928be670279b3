// Running the built pxfetch from tests, with the test's own proxy
// variables out of its way, and scratch files for its inputs.
#pragma once

#include <string>
#include <vector>

#include "programs.h"

namespace pxtest {

// The command line of pxfetch with the proxy variables of the test's own
// environment removed and those of Env ("name=value") set.
std::vector<std::string> PxfetchCommand(const std::vector<std::string>& Env,
                                        const std::vector<std::string>& Args);
// Standard error goes to ErrFd when one is given.
ProgramRun RunPxfetchWithEnv(const std::vector<std::string>& Env, const std::vector<std::string>& Args,
                             int BoundMs = 30000, int ErrFd = -1);
ProgramRun RunPxfetch(const std::vector<std::string>& Args, int BoundMs = 30000);
// A new file in the test's scratch folder holding Content; its path, or
// empty when it could not be written.
std::string TempFile(const std::string& Content);

}  // namespace pxtest
