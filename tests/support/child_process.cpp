/*
 * Runs a server program as a child of the test and ends it again. SpawnTiedChild forks and execs,
 * LoopbackPortAccepts can then probe a port chosen with PickFreeLoopbackPort, and StopChild
 * signals and reaps through ReapWithin. The pid is the only state, and a child can be reaped just
 * once: after ChildEnded or ReapWithin has returned true, the pid may belong to another process
 * and must not be signalled.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "test_sockets.h"

namespace pxtest {

int PickFreeLoopbackPort() {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return 0;
  sockaddr_in A = sock::Loopback4(0);
  socklen_t Len = sizeof A;
  int Port = 0;
  if (bind(Fd, reinterpret_cast<sockaddr*>(&A), Len) == 0 &&
      getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) == 0) {
    Port = ntohs(A.sin_port);
  }
  close(Fd);
  return Port;
}

bool LoopbackPortAccepts(int Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const sockaddr_in A = sock::Loopback4(Port);
  const bool Ok = connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) == 0;
  close(Fd);
  return Ok;
}

pid_t SpawnTiedChild(const std::vector<std::string>& Argv, const std::string& Cwd,
                     const std::string& OutFile, std::string& Error) {
  // The argument copies and pointers are built before fork, because allocating in the child is not
  // async-signal-safe.
  std::vector<std::string> Args = Argv;
  std::vector<char*> Pointers;
  for (std::string& A : Args) Pointers.push_back(A.data());
  Pointers.push_back(nullptr);
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid < 0) {
    Error = "cannot start " + Argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  if (Pid == 0) {
    // Only async-signal-safe calls from here on. The server must not
    // outlive a test program that dies without running its destructors.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call triggers no signal; the changed parent pid reveals
    // it.
    if (getppid() != Parent) _exit(127);
    if (!Cwd.empty() && chdir(Cwd.c_str()) != 0) _exit(127);
    const int Fd = open(OutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd >= 0) {
      dup2(Fd, 1);
      dup2(Fd, 2);
    }
    execv(Pointers[0], Pointers.data());
    _exit(127);
  }
  return Pid;
}

bool ReapWithin(pid_t Pid, std::chrono::milliseconds Limit) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (true) {
    int Status = 0;
    const pid_t R = waitpid(Pid, &Status, WNOHANG);
    // An error other than EINTR, such as ECHILD for a child already reaped, counts as ended.
    if (R == Pid || (R < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildEnded(pid_t Pid) {
  int Status = 0;
  return waitpid(Pid, &Status, WNOHANG) == Pid;
}

void StopChild(pid_t Pid, std::chrono::milliseconds Grace) {
  // Keeps the -1 of a failed spawn away from kill, which would signal every process it may.
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  if (!ReapWithin(Pid, Grace)) {
    kill(Pid, SIGKILL);
    ReapWithin(Pid, Grace);
  }
}

}  // namespace pxtest
