// The few socket calls the test helpers make themselves, the same on a
// POSIX system and on Windows (where Windows Sockets is started on first
// use). Handles are ints; -1 is no socket.
#pragma once

#include <cstddef>
#include <string>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace pxtest::sock {

// 127.0.0.1 with the port.
sockaddr_in Loopback4(int Port);
// A TCP socket of the family, not inherited by child processes.
int OpenTcp(int Family);
// A socket bound to the loopback address of the family on a free port;
// Port receives the port. -1 on failure. ReuseAddress lets a POSIX system
// pick a port that is still waiting out an earlier connection (Windows
// gives that option another meaning and leaves it out).
int BindLoopback(int Family, int& Port, bool ReuseAddress = false);
// A stream socket bound to the local (Unix domain) socket Path, or with
// Abstract to the name Path of Linux's abstract namespace; -1 on failure
// (always on Windows).
int BindLocal(const std::string& Path, bool Abstract);
// Accepts a waiting connection as a non-blocking socket; -1 when none.
int AcceptNonBlocking(int Listener);
void SetNonBlocking(int Fd);
// Waits up to Ms for the events (POLLIN, POLLOUT); above 0 when ready.
int PollOne(int Fd, short Events, int Ms);
// One send that never raises a signal; below 0 on failure.
long SendSome(int Fd, const char* Data, size_t Len);
long RecvSome(int Fd, char* Buffer, size_t Len);
// The last call failed only for want of data or room, or was interrupted.
bool WouldBlock();
std::string LastErrorText();
void ShutdownSend(int Fd);
// Closes with a reset instead of an orderly close.
void SetResetOnClose(int Fd);
void Close(int Fd);

}  // namespace pxtest::sock
