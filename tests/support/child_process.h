// Helpers for tests that run a real server program as a child process on
// a loopback port: a free port, a readiness probe, and a child that is
// killed with the test program and reaped within a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pxtest {

// A 127.0.0.1 port that was free a moment ago (0 when none was found); a
// server may still lose it to someone else, so starting is retried.
int PickFreeLoopbackPort();
// True when a TCP connection to 127.0.0.1:Port is accepted.
bool LoopbackPortAccepts(int Port);
// Starts Argv[0] with Argv, in Cwd when it is not empty, standard output
// and error appended to OutFile. The child gets SIGKILL when the thread
// that started it ends. -1 with Error set on failure.
pid_t SpawnTiedChild(const std::vector<std::string>& Argv, const std::string& Cwd,
                     const std::string& OutFile, std::string& Error);
// True once the child has ended and been reaped, waiting at most Limit.
bool ReapWithin(pid_t Pid, std::chrono::milliseconds Limit);
// True when the child has already ended (and is reaped now).
bool ChildEnded(pid_t Pid);
// SIGTERM, then SIGKILL when it does not end within Grace; reaps it.
void StopChild(pid_t Pid, std::chrono::milliseconds Grace);

}  // namespace pxtest
