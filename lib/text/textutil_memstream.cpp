// TMemoryStream: small buffers on the heap, large ones in blocks of the
// system's pages (osutil_system.h): on Linux a private anonymous mapping
// that grows with mremap, so growing a big body moves page tables instead
// of copying bytes and never holds two copies.
//
// The block takes the pages the system gives any memory. Asking for
// transparent huge pages (MADV_HUGEPAGE) made filling it faster on a quiet
// machine and up to 2.5 times slower on one whose memory is fragmented,
// because with the usual defrag setting each fault of an advised mapping
// then compacts memory before it returns. Instead, the pages a write is
// about to touch are faulted in 2 MiB at a time by one call (PrefaultPages),
// which saves most of the cost of a fault per page and never holds more
// than 2 MiB that nothing wrote.
#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "osutil_system.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

constexpr int64_t kMinCapacity = 256;
constexpr int64_t kMapThreshold = int64_t{1} << 20;
constexpr int64_t kMapGranule = int64_t{2} << 20;
constexpr int64_t kPrefaultStep = int64_t{2} << 20;

int64_t RoundUp(int64_t N, int64_t Granule) { return (N + Granule - 1) / Granule * Granule; }

// A capacity the address space can hold; on a 32-bit system a larger one
// would be cut short when passed on as a size.
size_t AsSize(int64_t Capacity) {
  if (static_cast<uint64_t>(Capacity) > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
  return static_cast<size_t>(Capacity);
}

}  // namespace

TMemoryStream::~TMemoryStream() { Release(); }

void TMemoryStream::Release() {
  if (FMemory) {
    if (FMapped)
      FreePages(FMemory, static_cast<size_t>(FCapacity));
    else
      std::free(FMemory);
  }
  FMemory = nullptr;
  FCapacity = 0;
  FMapped = false;
  FPrefaulted = 0;
}

void TMemoryStream::PrefaultThrough(int64_t End) {
  if (!FMapped || End <= FPrefaulted) return;
  const int64_t To = std::min(RoundUp(End, kPrefaultStep), FCapacity);
  PrefaultPages(FMemory + FPrefaulted, static_cast<size_t>(To - FPrefaulted));
  FPrefaulted = To;
}

void TMemoryStream::Grow(int64_t Needed) {
  if (Needed <= FCapacity) return;
  int64_t NewCapacity = std::max({Needed, FCapacity * 2, kMinCapacity});
  if (NewCapacity < kMapThreshold) {
    void* P = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
    if (!P) throw std::bad_alloc();
    FMemory = static_cast<char*>(P);
    FCapacity = NewCapacity;
    return;
  }
  NewCapacity = RoundUp(NewCapacity, kMapGranule);
  void* P;
  if (FMapped) {
    P = ResizePages(FMemory, static_cast<size_t>(FCapacity), AsSize(NewCapacity));
    if (P == nullptr) throw std::bad_alloc();
  } else {
    P = AllocatePages(AsSize(NewCapacity));
    if (P == nullptr) throw std::bad_alloc();
    if (FSize > 0) std::memcpy(P, FMemory, static_cast<size_t>(FSize));
    std::free(FMemory);
  }
  FMemory = static_cast<char*>(P);
  FCapacity = NewCapacity;
  FMapped = true;
}

void TMemoryStream::Reserve(int64_t Capacity) { Grow(Capacity); }

void TMemoryStream::SetPosition(int64_t Pos) { FPosition = std::max<int64_t>(Pos, 0); }

int64_t TMemoryStream::Seek(int64_t Offset) {
  SetPosition(Offset);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  NewSize = std::max<int64_t>(NewSize, 0);
  if (NewSize > FSize) {
    Grow(NewSize);
    // Bytes left from an earlier, longer content must not reappear.
    std::memset(FMemory + FSize, 0, static_cast<size_t>(NewSize - FSize));
  }
  FSize = NewSize;
  FPosition = std::min(FPosition, FSize);
  ++FChanges;
}

char* TMemoryStream::PrepareWrite(int64_t Count) {
  Grow(FPosition + std::max<int64_t>(Count, 0));
  PrefaultThrough(FPosition + std::max<int64_t>(Count, 0));
  // Writing past the end leaves a gap; it reads as zeros.
  if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
  return FMemory + FPosition;
}

void TMemoryStream::CommitWrite(int64_t Count) {
  if (Count <= 0) return;
  FPosition = std::min(FPosition + Count, FCapacity);
  FSize = std::max(FSize, FPosition);
  ++FChanges;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // The source may lie inside this buffer, which growing can move.
  const char* Src = static_cast<const char*>(Buffer);
  const auto SrcAddr = reinterpret_cast<uintptr_t>(Src);
  const auto Base = reinterpret_cast<uintptr_t>(FMemory);
  const bool Inside = FMemory && SrcAddr >= Base && SrcAddr - Base < static_cast<uint64_t>(FCapacity);
  const int64_t SrcOffset = Inside ? static_cast<int64_t>(SrcAddr - Base) : 0;
  char* Dst = PrepareWrite(Count);
  std::memmove(Dst, Inside ? FMemory + SrcOffset : Src, static_cast<size_t>(Count));
  CommitWrite(Count);
  return Count;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t N = std::min(Count, FSize - FPosition);
  if (N <= 0) return 0;
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

void TMemoryStream::Swap(TMemoryStream& Other) noexcept {
  std::swap(FMemory, Other.FMemory);
  std::swap(FSize, Other.FSize);
  std::swap(FPosition, Other.FPosition);
  std::swap(FCapacity, Other.FCapacity);
  std::swap(FMapped, Other.FMapped);
  std::swap(FPrefaulted, Other.FPrefaulted);
  ++FChanges;
  ++Other.FChanges;
}

void TMemoryStream::Clear() {
  Release();
  FSize = 0;
  FPosition = 0;
  ++FChanges;
}

std::string ReadStrFromStream(TMemoryStream& Stream, int64_t Len) {
  const int64_t N = std::min(Len, Stream.Size() - Stream.Position());
  if (N <= 0) return std::string();
  std::string S(static_cast<size_t>(N), '\0');
  Stream.Read(S.data(), N);
  return S;
}

void WriteStrToStream(TMemoryStream& Stream, const std::string& Value) {
  Stream.Write(Value.data(), static_cast<int64_t>(Value.size()));
}

}  // namespace pxnet
