// How fast a fresh anonymous mapping fills, as a body arriving in 64 KiB
// reads fills the document, with the pages the system gives by default,
// with huge pages advised (MADV_HUGEPAGE) and with the mapping faulted in
// by one call first (MADV_POPULATE_WRITE), or 2 MiB at a time just ahead
// of the writes. Before every fill, memory is
// fragmented the way other programs leave it: many small blocks touched,
// every other one freed.
//
//   bench_memory_fill [--mib N] [--rounds N] [--fragment-mib N]
//
// The three ways run interleaved, their order rotating each round; prints
// each fill and the medians.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

enum class Way { Plain, HugePages, Populate, PopulateAhead };
const char* Name(Way w) {
  switch (w) {
    case Way::Plain: return "plain";
    case Way::HugePages: return "huge-advised";
    case Way::Populate: return "populate";
    case Way::PopulateAhead: return "populate-2M";
  }
  return "?";
}

// Touches Mib MiB in 8 KiB blocks and frees every other one, leaving free
// memory in pieces too small for a huge page.
std::vector<void*> Fragment(size_t Mib) {
  std::vector<void*> Blocks;
  const size_t Count = Mib * 128;
  for (size_t i = 0; i < Count; ++i) {
    void* p = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) break;
    std::memset(p, 1, 8192);
    Blocks.push_back(p);
  }
  for (size_t i = 0; i < Blocks.size(); i += 2) munmap(Blocks[i], 8192);
  return Blocks;
}

void Release(std::vector<void*>& Blocks) {
  for (size_t i = 1; i < Blocks.size(); i += 2) munmap(Blocks[i], 8192);
  Blocks.clear();
}

double Fill(Way w, size_t Bytes, const char* Source) {
  const auto Start = std::chrono::steady_clock::now();
  char* p = static_cast<char*>(mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (p == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  if (w == Way::HugePages) madvise(p, Bytes, MADV_HUGEPAGE);
  if (w == Way::Populate && madvise(p, Bytes, MADV_POPULATE_WRITE) != 0) std::perror("MADV_POPULATE_WRITE");
  size_t Populated = 0;
  for (size_t Off = 0; Off < Bytes; Off += 65536) {
    const size_t n = std::min<size_t>(65536, Bytes - Off);
    if (w == Way::PopulateAhead && Off + n > Populated) {
      const size_t End = std::min(Bytes, (Off + n + (2u << 20) - 1) / (2u << 20) * (2u << 20));
      madvise(p + Populated, End - Populated, MADV_POPULATE_WRITE);
      Populated = End;
    }
    std::memcpy(p + Off, Source, n);
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  munmap(p, Bytes);
  return Seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t Mib = 256, FragmentMib = 1024;
  int Rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i];
    if (a == "--mib") Mib = std::strtoul(argv[i + 1], nullptr, 10);
    else if (a == "--rounds") Rounds = std::atoi(argv[i + 1]);
    else if (a == "--fragment-mib") FragmentMib = std::strtoul(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr, "usage: bench_memory_fill [--mib N] [--rounds N] [--fragment-mib N]\n");
      return 2;
    }
  }
  std::vector<char> Source(65536, 'x');
  const Way Ways[] = {Way::Plain, Way::HugePages, Way::Populate, Way::PopulateAhead};
  std::vector<double> Times[4];
  for (int r = 0; r < Rounds; ++r) {
    for (int k = 0; k < 4; ++k) {
      const Way w = Ways[(k + r) % 4];
      std::vector<void*> Held = Fragment(FragmentMib);
      const double s = Fill(w, Mib << 20, Source.data());
      Release(Held);
      Times[static_cast<int>(w)].push_back(s);
      std::printf("round %d %-13s %.4f s\n", r + 1, Name(w), s);
    }
  }
  std::printf("medians of %d rounds, %zu MiB filled after fragmenting %zu MiB:\n", Rounds, Mib, FragmentMib);
  for (Way w : Ways)
    std::printf("  %-13s %.4f s  (%.2fx plain)\n", Name(w), Median(Times[static_cast<int>(w)]),
                Median(Times[0]) / Median(Times[static_cast<int>(w)]));
  return 0;
}
