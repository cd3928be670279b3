#!/usr/bin/env bash
# Fails when a C++ source below the given folder calls the system's socket,
# poll, descriptor-mode, dynamic-loading, signal-mask or clock interface
# outside the files allowed to: the socket binding (sockapi*), osutil and
# the TLS library's loader (openssl_binding.cpp and its entry-point table).
# Usage: check_os_calls.sh FOLDER...
set -u
status=0
# A call of the global name (::socket), or of a name that has no
# counterpart in the library, not reached through an object or a scope.
global_calls='(^|[^A-Za-z0-9_])::(socket|connect|bind|listen|accept4?|recv|recvfrom|recvmsg|send|sendto|sendmsg|select|shutdown|close|ioctl|getsockopt|setsockopt|getaddrinfo|gethostbyname)[[:space:]]*\('
bare_calls='(^|[^A-Za-z0-9_.>:])(poll|ppoll|epoll_wait|fcntl|dlopen|dlsym|dlclose|sigprocmask|pthread_sigmask|sigtimedwait|sigaction|signal|clock_gettime|gettimeofday|nanosleep)[[:space:]]*\('
flags='(^|[^A-Za-z0-9_])(MSG_DONTWAIT|MSG_NOSIGNAL|O_NONBLOCK)([^A-Za-z0-9_]|$)'
for dir in "$@"; do
  while IFS= read -r -d '' file; do
    case "$(basename "$file")" in
      sockapi*.cpp | sockapi*.h | osutil.cpp | openssl_binding.cpp | openssl_binding_entrypoints.cpp) continue ;;
    esac
    # Comments and string literals are not calls.
    hits=$(sed -e 's://.*$::' -e 's/"[^"]*"//g' "$file" |
           grep -nE "($global_calls)|($bare_calls)|($flags)" || true)
    if [ -n "$hits" ]; then
      printf '%s\n' "$hits" | sed "s|^|$file:|"
      status=1
    fi
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done
[ "$status" -eq 0 ] && echo "no system calls outside the binding"
exit "$status"
