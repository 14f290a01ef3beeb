// BigInt products against GMP in one run: MulBigInt of two n-limb numbers
// and TopSquareBigInt of one (the full square, 2n limbs kept), beside
// mpz_mul of numbers of the same number of bits (12 decimal digits a limb),
// for n from 1,000 to 1,000,000 limbs. The FFT state is built once for the
// largest size, so every product here is a single transform of the length
// its factors need; a last row repeats the largest product with a run
// length of 2^20, where factors above N/3 limbs need TopMulBigInt and
// TopSquareBigInt (full capacity), which work in slices and pieces.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/bigint_multiply.h"
#include "runtime/runtime.h"
#include "fft/fft.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

constexpr int32_t kSizes[] = {1000, 3000, 10000, 30000, 100000, 300000, 1000000};

std::vector<double> RandomLimbs(int64_t n, uint64_t seed, int64_t capacity) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  std::vector<double> d(size_t(capacity) + 1, 0.0);
  for (int64_t i = 0; i < n; i++) d[i] = double(limb(rng));
  if (d[n - 1] == 0.0) d[n - 1] = 1.0;
  return d;
}

BigInt Header(std::vector<double>& limbs, int32_t n, int32_t alloc) {
  BigInt x;
  x._N = n;
  x._Alloc = alloc;
  x._Offset = 0;
  x._Digits = limbs.data();
  return x;
}

void UseFFT(int32_t N) {
  if (Engine.Tables.N == N) return;
  InitFFT(Engine, N);
}

// 2^22 takes factors of up to 1,398,101 limbs in one transform.
constexpr int32_t kWholeN = 1 << 22;

void Mul(benchmark::State& state, int32_t N) {
  UseFFT(N);
  const bool slices = 3 * state.range(0) > N;
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = RandomLimbs(n, 1, n), b = RandomLimbs(n, 2, n), r(2 * size_t(n) + 1);
  BigInt x = Header(a, n, n), y = Header(b, n, n), z = Header(r, 0, 2 * n);
  for (auto _ : state) {
    if (slices)
      TopMulBigInt(Engine.Work, x, y, z);
    else
      MulBigInt(Engine.Work, x, y, z);
    benchmark::DoNotOptimize(r.data());
  }
}

void Square(benchmark::State& state, int32_t N) {
  UseFFT(N);
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = RandomLimbs(n, 3, n), r(2 * size_t(n) + 1);
  BigInt x = Header(a, n, n), z = Header(r, 0, 2 * n);
  for (auto _ : state) {
    TopSquareBigInt(Engine.Work, x, z);
    benchmark::DoNotOptimize(r.data());
  }
}

// Random numbers of the bits of n limbs; squaring passes the same operand
// twice, which mpz_mul recognises.
void Gmp(benchmark::State& state, bool square) {
  const int32_t n = int32_t(state.range(0));
  const unsigned long bits = (unsigned long)std::ceil(12.0 * n * std::log2(10.0));
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  mpz_t a, b, c;
  mpz_inits(a, b, c, nullptr);
  mpz_urandomb(a, rs, bits);
  mpz_urandomb(b, rs, bits);
  for (auto _ : state) mpz_mul(c, a, square ? a : b);
  mpz_clears(a, b, c, nullptr);
  gmp_randclear(rs);
}

void MulBigIntWhole(benchmark::State& s) { Mul(s, kWholeN); }
void TopSquareBigIntWhole(benchmark::State& s) { Square(s, kWholeN); }
void MulBigIntPieces(benchmark::State& s) { Mul(s, 1 << 20); }
void TopSquareBigIntPieces(benchmark::State& s) { Square(s, 1 << 20); }
void GmpMul(benchmark::State& s) { Gmp(s, false); }
void GmpSquare(benchmark::State& s) { Gmp(s, true); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int32_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(GmpMul)->Apply(Sizes);
BENCHMARK(GmpSquare)->Apply(Sizes);
BENCHMARK(MulBigIntWhole)->Apply(Sizes);
BENCHMARK(TopSquareBigIntWhole)->Apply(Sizes);
BENCHMARK(MulBigIntPieces)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(TopSquareBigIntPieces)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        seconds[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const std::string& name, int32_t n) const {
    auto it = seconds.find(name + "/" + std::to_string(n));
    return it == seconds.end() ? NAN : it->second;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTimes in ms; ratio = GMP time / our time (above 1: ours is faster).\n");
  std::printf("%9s %11s %11s %7s %11s %11s %7s\n", "limbs", "MulBigInt", "mpz_mul", "ratio",
              "TopSquare", "mpz square", "ratio");
  for (int32_t n : kSizes) {
    const double m = reporter.Get("MulBigIntWhole", n), g = reporter.Get("GmpMul", n);
    const double s = reporter.Get("TopSquareBigIntWhole", n), gs = reporter.Get("GmpSquare", n);
    std::printf("%9d %11.3f %11.3f %7.2f %11.3f %11.3f %7.2f\n", n, 1e3 * m, 1e3 * g, g / m, 1e3 * s,
                1e3 * gs, gs / s);
  }
  const int32_t n = 1000000;
  const double m = reporter.Get("MulBigIntPieces", n), g = reporter.Get("GmpMul", n);
  const double s = reporter.Get("TopSquareBigIntPieces", n), gs = reporter.Get("GmpSquare", n);
  if (!std::isnan(m))
    std::printf("%9s %11.3f %11.3f %7.2f %11.3f %11.3f %7.2f   (N = 2^20: TopMulBigInt, TopSquareBigInt)\n", "1000000", 1e3 * m,
                1e3 * g, g / m, 1e3 * s, 1e3 * gs, gs / s);
  return 0;
}
