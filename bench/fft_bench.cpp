// Cost of one full FFT product (two forward transforms of limb arrays, the
// frequency-domain product and the inverse with its rounding deposit) at every
// power-of-two length from 2^10 to 2^23, against GMP's mpz_mul of factors
// with the same digits; the lengths 3 * 2^k against the powers of two 2^(k+2)
// at the same factors; and the rounding margin of the inverse outputs at
// every length of both kinds.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "fft/fft.h"
#include "fft/fft_convolution.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

constexpr int32_t kMaxLength = 1 << 23;

std::vector<double> RandomLimbs(int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  std::vector<double> d(n);
  for (double& v : d) v = double(limb(rng));
  return d;
}

void EnsureState() {
  if (Engine.Tables.N != kMaxLength) InitFFT(Engine, kMaxLength);
}

// Factors of L/3 limbs each, the largest a transform of length L takes, or
// of the limbs a second argument gives.
void FFTProduct(benchmark::State& state) {
  EnsureState();
  const int32_t L = int32_t(state.range(0)), n = state.range(1) > 0 ? int32_t(state.range(1)) : L / 3;
  std::vector<double> a = RandomLimbs(n, 1), b = RandomLimbs(n, 2), r(2 * size_t(n) + 1);
  for (auto _ : state) {
    ForwardPieces(Engine.Work, a.data(), n, Engine.Work.BufferA, L);
    ForwardPieces(Engine.Work, b.data(), n, Engine.Work.BufferB, L);
    SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferB, Engine.Work.BufferB, L);
    InversePieces(Engine.Work, r.data(), 2 * n, Engine.Work.BufferB, L);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["limbs"] = n;
}

void ForwardOnly(benchmark::State& state) {
  EnsureState();
  const int32_t L = int32_t(state.range(0)), n = L / 3;
  std::vector<double> a = RandomLimbs(n, 1);
  for (auto _ : state) ForwardPieces(Engine.Work, a.data(), n, Engine.Work.BufferA, L);
}

void InverseOnly(benchmark::State& state) {
  EnsureState();
  const int32_t L = int32_t(state.range(0)), n = L / 3;
  std::vector<double> a = RandomLimbs(n, 1), r(2 * size_t(n) + 1);
  ForwardPieces(Engine.Work, a.data(), n, Engine.Work.BufferA, L);
  SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferA, Engine.Work.BufferA, L);
  std::vector<double> spectrum(Engine.Work.BufferA, Engine.Work.BufferA + 2 * int64_t(L));
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(spectrum.begin(), spectrum.end(), Engine.Work.BufferB);
    state.ResumeTiming();
    InversePieces(Engine.Work, r.data(), 2 * n, Engine.Work.BufferB, L);
  }
}

// mpz_mul of two numbers of 12 L/3 decimal digits each.
void GMPProduct(benchmark::State& state) {
  const int32_t L = int32_t(state.range(0)), n = L / 3;
  const unsigned long bits = (unsigned long)std::ceil(12.0 * n * std::log2(10.0));
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  mpz_t a, b, c;
  mpz_inits(a, b, c, nullptr);
  mpz_urandomb(a, rs, bits);
  mpz_urandomb(b, rs, bits);
  for (auto _ : state) mpz_mul(c, a, b);
  mpz_clears(a, b, c, nullptr);
  gmp_randclear(rs);
}

// Every power of two with full factors; and factors of 2^k limbs (pieces
// just past 2^(k+1)) in the length 3 * 2^k that takes them and in the power
// of two 2^(k+2) that took them before.
void ProductLengths(benchmark::internal::Benchmark* b) {
  for (int64_t L = 1 << 10; L <= kMaxLength; L *= 2) b->Args({L, 0});
  for (int64_t k = 1 << 8; 4 * k <= kMaxLength; k *= 2) b->Args({3 * k, k})->Args({4 * k, k});
}
BENCHMARK(FFTProduct)->Apply(ProductLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(GMPProduct)->RangeMultiplier(2)->Range(1 << 10, kMaxLength)->Unit(benchmark::kMillisecond);
BENCHMARK(ForwardOnly)->RangeMultiplier(2)->Range(1 << 10, kMaxLength)->Unit(benchmark::kMillisecond);
BENCHMARK(InverseOnly)->RangeMultiplier(2)->Range(1 << 10, kMaxLength)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every benchmark, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest repetition: the machine is shared, and a slower run only
    // measures the neighbours.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      double t = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto it = seconds.find(run.benchmark_name());
      if (it == seconds.end() || t < it->second) seconds[run.benchmark_name()] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Largest |x - round(x)| over the 2L outputs of a product of two random
// factors of L/3 limbs (pieces in the balanced range), and of two factors
// whose limbs are all 500099989999 (pieces 9999, 9998, 5000: the largest
// that balanced pieces can be, so the largest outputs).
void RoundingTable() {
  EnsureState();
  std::printf("\n%10s %10s %16s %16s\n", "L", "limbs", "random", "largest");
  std::vector<double> out(2 * size_t(kMaxLength));
  for (int32_t L = 768; L <= kMaxLength; L = L % 3 == 0 ? 4 * (L / 3) : 3 * (L / 2)) {
    const int32_t n = L / 3;
    double worst[2];
    for (int fill = 0; fill < 2; fill++) {
      std::vector<double> a = RandomLimbs(n, 3 + L), b = RandomLimbs(n, 4 + L);
      if (fill) std::fill(a.begin(), a.end(), 500099989999.0), std::fill(b.begin(), b.end(), 500099989999.0);
      ForwardPieces(Engine.Work, a.data(), n, Engine.Work.BufferA, L);
      ForwardPieces(Engine.Work, b.data(), n, Engine.Work.BufferB, L);
      SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferB, Engine.Work.BufferB, L);
      InverseFFTValues(Engine.Work, Engine.Work.BufferB, L, out.data());
      worst[fill] = 0;
      for (int64_t t = 0; t < 2 * int64_t(L); t++) worst[fill] = std::max(worst[fill], std::fabs(out[t] - std::nearbyint(out[t])));
    }
    std::printf("%10d %10d %16.3e %16.3e\n", L, n, worst[0], worst[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%10s %10s %12s %12s %8s\n", "L", "limbs", "FFT ms", "GMP ms", "GMP/FFT");
  for (int32_t L = 1 << 10; L <= kMaxLength; L *= 2) {
    auto f = reporter.seconds.find("FFTProduct/" + std::to_string(L) + "/0");
    auto g = reporter.seconds.find("GMPProduct/" + std::to_string(L));
    if (f == reporter.seconds.end() || g == reporter.seconds.end()) continue;
    std::printf("%10d %10d %12.3f %12.3f %8.2f\n", L, L / 3, 1e3 * f->second, 1e3 * g->second, g->second / f->second);
  }
  std::printf("\n%10s %10s %14s %14s %8s\n", "limbs", "3*2^k", "3*2^k ms", "2^(k+2) ms", "ratio");
  for (int32_t k = 1 << 8; 4 * int64_t(k) <= kMaxLength; k *= 2) {
    const std::string limbs = "/" + std::to_string(k);
    auto three = reporter.seconds.find("FFTProduct/" + std::to_string(3 * k) + limbs);
    auto four = reporter.seconds.find("FFTProduct/" + std::to_string(4 * k) + limbs);
    if (three == reporter.seconds.end() || four == reporter.seconds.end()) continue;
    std::printf("%10d %10d %14.3f %14.3f %8.3f\n", k, 3 * k, 1e3 * three->second, 1e3 * four->second,
                three->second / four->second);
  }
  RoundingTable();
  return 0;
}
