/*
 * Spawns a program with both output streams on pipes, drains them against one deadline, then reaps
 * the child and records its exit code. Also reads whole files. RunShell is a thin layer over
 * RunProgram.
 */
#include "programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pxtest {

namespace {

// Reads both pipes until they close or the deadline passes; false when
// the deadline passed first.
bool Collect(int OutFd, int ErrFd, std::chrono::steady_clock::time_point Deadline,
             ProgramRun& Run) {
  // Both pipes are polled together, because a child blocked on writing to a full pipe that nobody
  // reads would never finish the other one.
  pollfd Fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
  std::string* Sinks[2] = {&Run.Out, &Run.Err};
  int Open = 2;
  while (Open > 0) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew each round, so steady output cannot extend the bound. A
    // poll error counts as a timeout.
    if (Left.count() <= 0 || poll(Fds, 2, static_cast<int>(Left.count())) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (Fds[i].fd < 0 || Fds[i].revents == 0) continue;
      char Buffer[65536];
      const ssize_t N = read(Fds[i].fd, Buffer, sizeof Buffer);
      if (N > 0) {
        Sinks[i]->append(Buffer, static_cast<size_t>(N));
      } else {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop. End of
        // file and a read error both land here.
        Fds[i].fd = -1;
        --Open;
      }
    }
  }
  return true;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& Argv, int BoundMs) {
  ProgramRun Run;
  int OutPipe[2], ErrPipe[2];
  // Close-on-exec keeps the pipe ends out of the child; the copies made by dup2 onto 1 and 2 do
  // not carry the flag and stay open.
  if (Argv.empty() || pipe2(OutPipe, O_CLOEXEC) != 0) return Run;
  if (pipe2(ErrPipe, O_CLOEXEC) != 0) {
    close(OutPipe[0]);
    close(OutPipe[1]);
    return Run;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
  std::vector<char*> Args;
  for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  pid_t Pid = -1;
  const int Spawned = posix_spawn(&Pid, Argv[0].c_str(), &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // The parent must drop its write ends, or the pipes would never report end of file.
  close(OutPipe[1]);
  close(ErrPipe[1]);
  if (Spawned == 0) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
    const bool InTime = Collect(OutPipe[0], ErrPipe[0], Deadline, Run);
    if (!InTime) kill(Pid, SIGKILL);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // A program ended by a signal keeps ExitCode at -1, even within the bound.
    if (InTime && WIFEXITED(Status)) Run.ExitCode = WEXITSTATUS(Status);
  }
  close(OutPipe[0]);
  close(ErrPipe[0]);
  return Run;
}

ProgramRun RunShell(const std::string& Command, int BoundMs) {
  return RunProgram({"/bin/sh", "-c", Command}, BoundMs);
}

std::string ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Content;
  // A file that did not open inserts nothing, which leaves the result empty.
  Content << In.rdbuf();
  return Content.str();
}

}  // namespace pxtest
