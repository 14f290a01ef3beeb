// Time and memory traffic of the largest FFT products of long runs: a
// product of two factors of L/3 random limbs (as MulBigInt makes it) and a
// square, with one thread and with all of them. The traffic is counted at run
// time by the transform passes (FFTWorkspace::Traffic): the bytes of the
// arrays each pass walks, and the number of those walks; "sweeps" is the read
// and written bytes over the bytes of one transform array (16 L). Every
// thread count must give the same limbs.
//   fft_traffic_bench [LOG2_LENGTH ...]   (default 23; 27 needs about 7 GB)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_convolution.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"

namespace {

// Limb arrays are allocated as the program's numbers are.
struct Limbs {
  void* block = nullptr;
  double* d = nullptr;
  int64_t n = 0;
  explicit Limbs(int64_t count) : n(count) {
    AllocDoubles(count, &block, &d);
    std::fill(d, d + n, 0.0);
  }
  ~Limbs() { std::free(block); }
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
};

void RandomLimbs(Limbs& l, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  for (int64_t k = 0; k < l.n; k++) l.d[k] = double(limb(rng));
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

uint64_t Digest(const Limbs& r) {
  uint64_t h = 1469598103934665603ull;
  for (int64_t k = 0; k < r.n; k++) h = (h ^ uint64_t(int64_t(r.d[k]))) * 1099511628211ull;
  return h;
}

struct Phases {
  double forwardA = 0, rest = 0;
  double Total() const { return forwardA + rest; }
};

// One product r = a b of n-limb factors at length L (the square when b is
// null), timed by phase: the first factor's transform and the rest (the
// second factor's transform, point-wise product and inverse with its
// deposit).
Phases Product(FFTWorkspace& w, const double* a, const double* b, int32_t n, Limbs& r, int32_t L) {
  Phases t;
  auto start = std::chrono::steady_clock::now();
  ForwardPieces(w, a, n, w.BufferA, L);
  t.forwardA = Seconds(start);
  start = std::chrono::steady_clock::now();
  if (b != nullptr) {
    // The second factor's transform, the product and the inverse in one.
    ProductPieces(w, w.BufferA, b, n, w.BufferB, r.d, 2 * n, L);
  } else {
    // The spectrum squared as the inverse row pass loads it (kept in A).
    const int32_t m = 2 * n;
    std::fill(r.d, r.d + m + 1, 0.0);
    CountTraffic(w, 0, 8 * (int64_t(m) + 1));
    SquareInverseFFT(w, w.BufferA, w.BufferB, L, r.d, PieceWindow{0, 3 * m - 1});
    r.d[m - 1] += 1e12 * r.d[m];
    r.d[m] = 0.0;
  }
  t.rest = Seconds(start);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> logs;
  for (int i = 1; i < argc; i++) logs.push_back(std::atoi(argv[i]));
  if (logs.empty()) logs.push_back(23);
  const int32_t all = AvailableCpuCount();
  std::printf("%4s %5s %7s %9s %9s %9s %8s %8s %7s %7s %s\n", "logL", "kind", "threads", "fwd A ms", "rest ms", "total ms", "GiB", "sweeps", "walks", "GB/s", "digest");
  FFTState engine;
  for (int lg : logs) {
    const int32_t L = int32_t(1) << lg, n = L / 3;
    SetThreadCount(all);  // the tables get a lane for every thread
    InitFFT(engine, L);
    FFTWorkspace& w = engine.Work;
    Limbs a(n), b(n), r(2 * int64_t(n) + 1);
    RandomLimbs(a, 1);
    RandomLimbs(b, 2);
    for (int square = 0; square < 2; square++) {
      uint64_t first = 0;
      for (int32_t threads : {1, all}) {
        SetThreadCount(threads);
        const int reps = lg >= 26 ? 2 : 5;
        Phases best;
        FFTTraffic traffic;
        for (int k = 0; k <= reps; k++) {  // the first run warms the pages up
          FFTTraffic counted;
          w.Traffic = &counted;
          const Phases t = Product(w, a.d, square ? nullptr : b.d, n, r, L);
          w.Traffic = nullptr;
          traffic = counted;
          if (k == 1 || (k > 1 && t.Total() < best.Total())) best = t;
        }
        const uint64_t digest = Digest(r);
        if (threads == 1) first = digest;
        const double bytes = double(traffic.Read + traffic.Written);
        std::printf("%4d %5s %7d %9.1f %9.1f %9.1f %8.2f %8.2f %7lld %7.1f %016llx%s\n", lg,
                    square ? "sqr" : "mul", threads, 1e3 * best.forwardA, 1e3 * best.rest,
                    1e3 * best.Total(), bytes / (1 << 30), bytes / (16.0 * L), (long long)traffic.Passes,
                    bytes / best.Total() / 1e9, (unsigned long long)digest, digest == first ? "" : " DIFFERS");
        std::fflush(stdout);
        if (digest != first) return 2;
      }
    }
  }
  return 0;
}
