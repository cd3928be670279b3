/* A socket library without the address-info calls: every function it
 * exports forwards to the C library's definition found in the process's
 * global scope. It is linked without any library, so a lookup of
 * getaddrinfo, freeaddrinfo or getnameinfo on its handle finds nothing.
 *
 * Names under the reserved ".invalid" domain never resolve in
 * gethostbyname, and no query leaves the machine for them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Passes socket calls on to the C library, looking the target up by name at the moment of the
   call, so nothing is cached and no set-up call is needed. The types declared here replace the
   system's socket headers, whose prototypes would clash with the void pointers in these
   signatures, so they must keep the size and layout of the platform's own types. The library must
   not stand ahead of the C library in the global scope: a lookup would then return the wrapper
   itself and recurse without end. */
typedef uint32_t socklen_type;
typedef long ssize_type;
/* inet_ntoa takes this by value, so it has to match the layout of the system's in_addr, a single
   32-bit member, to travel in the same register. */
struct in_addr_type {
  uint32_t s_addr;
};

/* The # operator turns the name into a string without expanding it, so FORWARD(accept, ...) looks
   up "accept" even where a header defines a macro of that name. The commas in the function type
   are harmless because they stand inside its parentheses. */
#define FORWARD(name, type) ((type)dlsym(RTLD_DEFAULT, #name))

int accept(int s, void* addr, socklen_type* len) {
  return FORWARD(accept, int (*)(int, void*, socklen_type*))(s, addr, len);
}
int bind(int s, const void* addr, socklen_type len) {
  return FORWARD(bind, int (*)(int, const void*, socklen_type))(s, addr, len);
}
int connect(int s, const void* addr, socklen_type len) {
  return FORWARD(connect, int (*)(int, const void*, socklen_type))(s, addr, len);
}
int getpeername(int s, void* addr, socklen_type* len) {
  return FORWARD(getpeername, int (*)(int, void*, socklen_type*))(s, addr, len);
}
int getsockname(int s, void* addr, socklen_type* len) {
  return FORWARD(getsockname, int (*)(int, void*, socklen_type*))(s, addr, len);
}
int getsockopt(int s, int level, int name, void* val, socklen_type* len) {
  return FORWARD(getsockopt, int (*)(int, int, int, void*, socklen_type*))(s, level, name, val,
                                                                             len);
}
uint32_t htonl(uint32_t v) { return FORWARD(htonl, uint32_t (*)(uint32_t))(v); }
uint16_t htons(uint16_t v) { return FORWARD(htons, uint16_t (*)(uint16_t))(v); }
uint32_t inet_addr(const char* cp) { return FORWARD(inet_addr, uint32_t (*)(const char*))(cp); }
/* The returned text lives in a buffer the C library owns; a later call overwrites it, and the
   caller must not free it. */
char* inet_ntoa(struct in_addr_type in) {
  return FORWARD(inet_ntoa, char* (*)(struct in_addr_type))(in);
}
int listen(int s, int backlog) { return FORWARD(listen, int (*)(int, int))(s, backlog); }
uint32_t ntohl(uint32_t v) { return FORWARD(ntohl, uint32_t (*)(uint32_t))(v); }
uint16_t ntohs(uint16_t v) { return FORWARD(ntohs, uint16_t (*)(uint16_t))(v); }
ssize_type recv(int s, void* buf, size_t len, int flags) {
  return FORWARD(recv, ssize_type (*)(int, void*, size_t, int))(s, buf, len, flags);
}
ssize_type recvfrom(int s, void* buf, size_t len, int flags, void* from, socklen_type* fromlen) {
  return FORWARD(recvfrom, ssize_type (*)(int, void*, size_t, int, void*, socklen_type*))(
      s, buf, len, flags, from, fromlen);
}
int poll(void* fds, unsigned long nfds, int timeout) {
  return FORWARD(poll, int (*)(void*, unsigned long, int))(fds, nfds, timeout);
}
ssize_type send(int s, const void* buf, size_t len, int flags) {
  return FORWARD(send, ssize_type (*)(int, const void*, size_t, int))(s, buf, len, flags);
}
ssize_type sendto(int s, const void* buf, size_t len, int flags, const void* to,
                  socklen_type tolen) {
  return FORWARD(sendto, ssize_type (*)(int, const void*, size_t, int, const void*, socklen_type))(
      s, buf, len, flags, to, tolen);
}
int setsockopt(int s, int level, int name, const void* val, socklen_type len) {
  return FORWARD(setsockopt, int (*)(int, int, int, const void*, socklen_type))(s, level, name,
                                                                                 val, len);
}
int shutdown(int s, int how) { return FORWARD(shutdown, int (*)(int, int))(s, how); }
int socket(int af, int type, int protocol) {
  return FORWARD(socket, int (*)(int, int, int))(af, type, protocol);
}
/* The hostent comes back as an untyped pointer into storage of the C library, which the caller
   reads but does not free. */
void* gethostbyaddr(const void* addr, socklen_type len, int type) {
  return FORWARD(gethostbyaddr, void* (*)(const void*, socklen_type, int))(addr, len, type);
}

static int ends_with(const char* text, const char* tail) {
  const size_t n = strlen(text), m = strlen(tail);
  /* The length test must come first, or the pointer would start before the text. For
     "host.invalid" n is 12 and m is 8, so the comparison starts at offset 4; "invalid" has 7
     characters and fails at once. Case counts. */
  return n >= m && strcmp(text + n - m, tail) == 0;
}

void* gethostbyname(const char* name) {
  /* A null name skips the suffix test, since strlen could not take it. The refusal sets h_errno as
     well, because the null result alone does not tell the caller why the lookup failed. */
  if (name != NULL && ends_with(name, ".invalid")) {
    *FORWARD(__h_errno_location, int* (*)(void))() = 1; /* HOST_NOT_FOUND */
    return NULL;
  }
  return FORWARD(gethostbyname, void* (*)(const char*))(name);
}
void* getprotobyname(const char* name) {
  return FORWARD(getprotobyname, void* (*)(const char*))(name);
}
void* getprotobynumber(int proto) { return FORWARD(getprotobynumber, void* (*)(int))(proto); }
void* getservbyname(const char* name, const char* proto) {
  return FORWARD(getservbyname, void* (*)(const char*, const char*))(name, proto);
}
/* The port goes through in network byte order, as the C library expects it; no conversion happens
   here. */
void* getservbyport(int port, const char* proto) {
  return FORWARD(getservbyport, void* (*)(int, const char*))(port, proto);
}
int gethostname(char* name, size_t len) {
  return FORWARD(gethostname, int (*)(char*, size_t))(name, len);
}
int close(int fd) { return FORWARD(close, int (*)(int))(fd); }
int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  /* The optional argument is read as a pointer, the form that requests such as FIONBIO use. */
  void* arg = va_arg(ap, void*);
  va_end(ap);
  /* The pointer type keeps its ellipsis, because a variadic function has to be called through a
     variadic type. */
  return FORWARD(ioctl, int (*)(int, unsigned long, ...))(fd, request, arg);
}
