// The streamed linear operations of disk numbers (sum, difference, short
// product and quotient, carry pass) on numbers of 2,000,000 limbs (16 MB a
// number, in the page cache as a run's scratch files are), in the work area
// a basic disk run at FFT size 512 k lends them (2 floor(N / 3) limbs), with
// 1, 2, 4, 8 and 15 threads. Each pass reads its operands' files and writes
// its result's: the figures say how far the threads' share of the limb work
// shortens a pass that also moves every limb through the file system.
// Runs in a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "runtime/threads.h"

namespace {

constexpr int32_t kLimbs = 2000000;
constexpr int32_t kArea = 2 * ((512 * 1024) / 3);

struct Numbers {
  std::string folder;
  DiskInt a, b, r;
  std::vector<double> area;
  Numbers() : area(size_t(kArea) + 1) {
    char name[] = "/tmp/disk_linear_XXXXXX";
    folder = mkdtemp(name);
    if (chdir(folder.c_str()) != 0) std::abort();
    std::mt19937_64 rng(1);
    std::vector<double> limbs(kLimbs);
    for (const char* n : {"A", "B"}) {
      for (double& l : limbs) l = double(rng() % 1000000000000ULL);
      DiskInt& x = n[0] == 'A' ? a : b;
      InitDiskInt(x, n, kLimbs + 4);
      WriteDiskInt(limbs.data(), x, kLimbs, 0);
      x._N = kLimbs;
    }
    InitDiskInt(r, "R", kLimbs + 4);
    ZeroDiskInt(r, kLimbs + 2);
  }
  ~Numbers() {
    for (DiskInt* x : {&a, &b, &r}) DeleteDiskInt(*x);
    if (chdir("/") == 0) rmdir(folder.c_str());
  }
  DiskWorkArea Area() { return DiskWorkArea{area.data(), kArea}; }
};

Numbers& Files() {
  static Numbers numbers;
  return numbers;
}

template <typename Pass>
void Run(benchmark::State& state, Pass pass) {
  Numbers& n = Files();
  const int32_t saved = ThreadCount();
  SetThreadCount(int32_t(state.range(0)));
  for (auto _ : state) pass(n);
  SetThreadCount(saved);
  state.SetBytesProcessed(int64_t(state.iterations()) * kLimbs * 8);
}

void Add(benchmark::State& s) {
  Run(s, [](Numbers& n) { AddDiskInt(n.a, n.b, n.r, n.Area()); });
}
void Subtract(benchmark::State& s) {
  Run(s, [](Numbers& n) { SubstractDiskInt(n.a, n.b, n.r, n.Area()); });
}
void ShortMul(benchmark::State& s) {
  Run(s, [](Numbers& n) { ShortMulDiskInt(n.a, 9007, n.r, n.Area()); });
}
void ShortDiv(benchmark::State& s) {
  Run(s, [](Numbers& n) { ShortDivDiskInt(n.a, 9007, n.r, n.Area()); });
}
void Update(benchmark::State& s) {
  Run(s, [](Numbers& n) {
    CopyDiskInt(n.a, n.r);
    UpdateDiskInt(n.r, n.Area());
  });
}

}  // namespace

BENCHMARK(Add)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Subtract)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShortMul)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShortDiv)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Update)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
