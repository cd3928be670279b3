// The thread sleep, the monotonic clock, shared libraries and page blocks
// on Windows: Sleep, the performance counter, LoadLibrary and VirtualAlloc.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

#include "osutil_system.h"
#include "pxnet/osutil.h"

namespace pxnet {

// Sleep(0) gives the rest of the time slice to another thread.
void Sleep(uint32_t Milliseconds) { ::Sleep(Milliseconds); }

int64_t MonotonicMs() {
  static const int64_t Frequency = [] {
    LARGE_INTEGER F;
    return ::QueryPerformanceFrequency(&F) && F.QuadPart > 0 ? F.QuadPart : int64_t{0};
  }();
  if (Frequency == 0) return static_cast<int64_t>(::GetTickCount64());
  LARGE_INTEGER Now;
  ::QueryPerformanceCounter(&Now);
  // Whole seconds and the rest apart, so the product cannot overflow.
  return Now.QuadPart / Frequency * 1000 + Now.QuadPart % Frequency * 1000 / Frequency;
}

void* LoadSharedLibrary(const std::string& FileName) {
  if (FileName.empty()) return nullptr;
  // A missing library is a result here, not a message box.
  const UINT OldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE Module = ::LoadLibraryA(FileName.c_str());
  ::SetErrorMode(OldMode);
  return reinterpret_cast<void*>(Module);
}

void FreeSharedLibrary(void* Handle) {
  if (Handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(Handle));
}

void* SharedLibrarySymbol(void* Handle, const char* Name) {
  if (Handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Handle), Name));
}

std::string SharedLibraryPath(void* Handle) {
  if (Handle == nullptr) return "";
  char Path[MAX_PATH + 1] = {};
  const DWORD Len = ::GetModuleFileNameA(static_cast<HMODULE>(Handle), Path, MAX_PATH);
  return Len > 0 && Len < MAX_PATH ? std::string(Path, Len) : std::string();
}

void* AllocatePages(size_t Size) {
  return ::VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// The system has no way to grow a block in place that is sure to work,
// so a larger block takes the contents.
void* ResizePages(void* Block, size_t OldSize, size_t NewSize) {
  void* P = AllocatePages(NewSize);
  if (P == nullptr) return nullptr;
  std::memcpy(P, Block, OldSize < NewSize ? OldSize : NewSize);
  FreePages(Block, OldSize);
  return P;
}

void FreePages(void* Block, size_t) {
  if (Block != nullptr) ::VirtualFree(Block, 0, MEM_RELEASE);
}

// Committed pages are backed on first touch; nothing to ask for ahead.
void PrefaultPages(void*, size_t) {}

}  // namespace pxnet
