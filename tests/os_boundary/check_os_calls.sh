#!/usr/bin/env bash
# Fails when a C++ source below the given folder calls the system's socket,
# poll, descriptor-mode, dynamic-loading, memory-mapping, signal-mask or
# clock interface, POSIX or Windows, includes such a system header, or
# asks which system it is built for, outside the files allowed to: the
# socket binding (sockapi*) and osutil (osutil*); the TLS library's loader
# (openssl_binding.cpp) and the public socket types (socktypes.h) may only
# ask which system it is.
# Usage: check_os_calls.sh FOLDER...
set -u
status=0
# A call of the global name (::socket), or of a name that has no
# counterpart in the library, not reached through an object or a scope.
global_calls='(^|[^A-Za-z0-9_])::(socket|connect|bind|listen|accept4?|recv|recvfrom|recvmsg|send|sendto|sendmsg|select|shutdown|close|closesocket|ioctl|ioctlsocket|getsockopt|setsockopt|getaddrinfo|gethostbyname|WSAStartup|WSACleanup|WSAGetLastError|GetLastError|SetLastError|Sleep)[[:space:]]*\('
bare_calls='(^|[^A-Za-z0-9_.>:])(poll|ppoll|epoll_wait|WSAPoll|fcntl|dlopen|dlsym|dlclose|dlinfo|LoadLibrary(Ex)?[AW]?|GetProcAddress|FreeLibrary|GetModuleFileName[AW]?|GetModuleHandle[AW]?|mmap|mremap|munmap|madvise|VirtualAlloc|VirtualFree|sigprocmask|pthread_sigmask|sigtimedwait|sigaction|signal|clock_gettime|gettimeofday|nanosleep|QueryPerformanceCounter|QueryPerformanceFrequency|GetTickCount(64)?|SetErrorMode)[[:space:]]*\('
flags='(^|[^A-Za-z0-9_])(MSG_DONTWAIT|MSG_NOSIGNAL|O_NONBLOCK)([^A-Za-z0-9_]|$)'
headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|winsock2?|ws2tcpip|dlfcn|link|poll|fcntl|unistd|netdb|sys/(socket|select|ioctl|mman|time)|netinet/[a-z]+|arpa/inet)\.h>'
system_tests='(^|[^A-Za-z0-9_])(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW32__)([^A-Za-z0-9_]|$)'
for dir in "$@"; do
  while IFS= read -r -d '' file; do
    name="$(basename "$file")"
    case "$name" in
      sockapi*.cpp | sockapi*.h | osutil*.cpp | osutil*.h) continue ;;
      openssl_binding.cpp | socktypes.h) asks="" ;;
      *) asks="|($system_tests)" ;;
    esac
    # Comments and string literals are not calls.
    hits=$(sed -e 's://.*$::' -e 's/"[^"]*"//g' "$file" |
           grep -nE "($global_calls)|($bare_calls)|($flags)|($headers)${asks}" || true)
    if [ -n "$hits" ]; then
      printf '%s\n' "$hits" | sed "s|^|$file:|"
      status=1
    fi
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done
[ "$status" -eq 0 ] && echo "no system calls outside the binding"
exit "$status"
