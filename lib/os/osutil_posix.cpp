// The thread sleep, the monotonic clock, shared libraries and page blocks
// on a POSIX system: nanosleep, clock_gettime, dlopen and mmap.
#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>

#include "osutil_system.h"
#include "pxnet/osutil.h"

namespace pxnet {

void Sleep(uint32_t Milliseconds) {
  if (Milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec Want{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
  timespec Left{};
  // A signal handler must not cut the sleep short.
  while (nanosleep(&Want, &Left) != 0 && errno == EINTR) Want = Left;
}

int64_t MonotonicMs() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

void* LoadSharedLibrary(const std::string& FileName) {
  // dlopen("") would hand back the program itself.
  if (FileName.empty()) return nullptr;
  return dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeSharedLibrary(void* Handle) {
  if (Handle != nullptr) dlclose(Handle);
}

void* SharedLibrarySymbol(void* Handle, const char* Name) {
  return Handle != nullptr ? dlsym(Handle, Name) : nullptr;
}

std::string SharedLibraryPath(void* Handle) {
  link_map* Map = nullptr;
  if (Handle == nullptr || dlinfo(Handle, RTLD_DI_LINKMAP, &Map) != 0 || Map == nullptr ||
      Map->l_name == nullptr)
    return "";
  return Map->l_name;
}

// A private anonymous mapping, grown with mremap: growing moves page
// tables instead of copying bytes and never holds two copies.
void* AllocatePages(size_t Size) {
  void* P = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return P == MAP_FAILED ? nullptr : P;
}

void* ResizePages(void* Block, size_t OldSize, size_t NewSize) {
  void* P = mremap(Block, OldSize, NewSize, MREMAP_MAYMOVE);
  return P == MAP_FAILED ? nullptr : P;
}

void FreePages(void* Block, size_t Size) {
  if (Block != nullptr) munmap(Block, Size);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// One call faults the pages in (Linux 5.14 and later); elsewhere it fails
// and the writes fault as usual.
void PrefaultPages(void* Start, size_t Len) { madvise(Start, Len, MADV_POPULATE_WRITE); }

}  // namespace pxnet
