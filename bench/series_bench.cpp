// The leaf arithmetic of the series beside GMP: schoolbook MulSmallInt of
// two n-limb numbers against mpz_mul of the same values, the carry passes
// (UpdateBigInt on convolution-sized columns, UpdateSmallInt on schoolbook
// columns), the short operations, and whole SmallInt-level ranges of the
// Chudnovsky series (SplitSeriesSmall over the BigInt leaf of a 10^7-digit
// run) against the same binary splitting done with mpz.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"
#include "constants/series.h"

namespace {

std::vector<double> Random(int64_t n, double base, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, int64_t(base) - 1);
  std::vector<double> d(size_t(n), 0.0);
  for (auto& v : d) v = double(limb(rng));
  if (d.back() == 0.0) d.back() = 1.0;
  return d;
}

SmallInt Small(std::vector<double>& limbs, int32_t n) {
  SmallInt x;
  x._N = n;
  x._Alloc = int32_t(limbs.size()) - 1;
  x._Digits = limbs.data();
  return x;
}

void ToMpz(mpz_t z, const std::vector<double>& limbs, int32_t n) {
  mpz_set_ui(z, 0);
  for (int32_t i = n - 1; i >= 0; i--) {
    mpz_mul_ui(z, z, 1000000);
    mpz_add_ui(z, z, (unsigned long)limbs[size_t(i)]);
  }
}

void BM_MulSmallInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e6, 1), b = Random(n, 1e6, 2), r(2 * size_t(n) + 2);
  SmallInt x = Small(a, n), y = Small(b, n), z = Small(r, 0);
  SmallIntWork work;
  for (auto _ : state) {
    MulSmallInt(work, x, y, z);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["madd/ns"] = benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MulSmallIntInPlace(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e6, 1), b = Random(n, 1e6, 2), r(2 * size_t(n) + 2);
  SmallInt y = Small(b, n), z = Small(r, n);
  SmallIntWork work;
  for (auto _ : state) {
    std::copy(a.begin(), a.end(), r.begin());
    z._N = n;
    MulSmallInt(work, z, y, z);
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_GmpMul(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e6, 1), b = Random(n, 1e6, 2);
  mpz_t x, y, z;
  mpz_inits(x, y, z, nullptr);
  ToMpz(x, a, n);
  ToMpz(y, b, n);
  for (auto _ : state) {
    mpz_mul(z, x, y);
    benchmark::DoNotOptimize(z);
  }
  mpz_clears(x, y, z, nullptr);
}

// Columns of an n-limb convolution: integers of up to 10^16 of either sign.
void BM_UpdateBigInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int64_t> column(-1000000000000000LL, 8000000000000000LL);
  std::vector<double> src(size_t(n) + 1), d(size_t(n) + 2);
  for (auto& v : src) v = double(column(rng));
  src[size_t(n) - 1] = 5e15;
  BigInt x;
  x._Alloc = n + 1;
  x._Digits = d.data();
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(src.begin(), src.end(), d.begin());
    x._N = n;
    state.ResumeTiming();
    UpdateBigInt(x);
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["limb/ns"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Columns of a schoolbook product of two n/2-limb factors.
void BM_UpdateSmallInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::mt19937_64 rng(9);
  std::vector<double> src(static_cast<size_t>(n)), d(static_cast<size_t>(n) + 2);
  for (int32_t k = 0; k < n; k++) {
    const int32_t terms = std::min(k + 1, n - k);
    src[size_t(k)] = double(std::uniform_int_distribution<int64_t>(0, int64_t(terms) * 500000000000LL)(rng));
  }
  SmallInt x;
  x._Alloc = n + 1;
  x._Digits = d.data();
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), d.begin());
    x._N = n;
    UpdateSmallInt(x);
    benchmark::DoNotOptimize(d.data());
  }
}

void BM_ShortMulBigInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e12, 4), r(size_t(n) + 2);
  BigInt x, z;
  x._N = n;
  x._Alloc = n;
  x._Digits = a.data();
  z._Alloc = n + 1;
  z._Digits = r.data();
  for (auto _ : state) {
    ShortMulBigInt(x, 2999, z);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["limb/ns"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AddBigInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e12, 10), b = Random(n, 1e12, 11), r(size_t(n) + 2);
  BigInt x, y, z;
  x._N = y._N = n;
  x._Alloc = y._Alloc = n;
  x._Digits = a.data();
  y._Digits = b.data();
  z._Alloc = n + 1;
  z._Digits = r.data();
  for (auto _ : state) {
    AddBigInt(x, y, z);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["limb/ns"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

// The per-term operations of a leaf on a number of the size of a leaf's Q.
// Multipliers up to 10^9 (the plain loop) and above (split at 10^6).
void BM_ShortMulSmallInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const double m = state.range(1) ? 987654321987.0 : 4231057.0;
  std::vector<double> a = Random(n, 1e6, 5), r(size_t(n) + 4);
  SmallInt x = Small(a, n), z = Small(r, 0);
  for (auto _ : state) {
    ShortMulSmallInt(x, m, z);
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_ShortDivSmallInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<double> a = Random(n, 1e6, 6), r(size_t(n) + 4);
  a.resize(size_t(n) + 4);
  SmallInt x = Small(a, n), z = Small(r, 0);
  ShortMulSmallInt(x, 4231057.0, x);  // an exact multiple, as the series divides
  for (auto _ : state) {
    ShortDivSmallInt(x, 4231057.0, z);
    benchmark::DoNotOptimize(r.data());
  }
}

// Sums of many different pairs in turn, so that the branch predictor cannot
// learn where the carries fall.
void BM_AddSmallInt(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  constexpr int kPairs = 64;
  std::vector<std::vector<double>> a, b;
  for (int p = 0; p < kPairs; p++) {
    a.push_back(Random(n, 1e6, 100 + p));
    b.push_back(Random(n, 1e6, 200 + p));
  }
  std::vector<double> r(size_t(n) + 2);
  SmallInt z = Small(r, 0);
  int p = 0;
  for (auto _ : state) {
    SmallInt x = Small(a[size_t(p)], n), y = Small(b[size_t(p)], n);
    AddSmallInt(x, y, z);
    benchmark::DoNotOptimize(r.data());
    p = (p + 1) % kPairs;
  }
}

// A BigInt-level leaf of a 10^7-digit Chudnovsky run, high in the series.
constexpr int32_t kTerms10M = 705219;

// The leaves' series context of such a run (Chudnovsky).
SeriesContext Series;

void SetUpLeaves() {
  static bool done = false;
  if (done) return;
  NewSeriesContext(Series, 0, kTerms10M);
  done = true;
}

void BM_SplitSeriesSmall(benchmark::State& state) {
  SetUpLeaves();
  // Sixteen different ranges in turn, as a run never repeats one: the
  // branch predictor must not learn where the carries fall.
  int i = 0;
  for (auto _ : state) {
    const double a = double(kTerms10M - (17 - i) * Series.BigLeafTerms);
    SplitSeriesSmall(Series, a, a + Series.BigLeafTerms, Series.LeafP, Series.LeafT, Series.LeafQ);
    benchmark::DoNotOptimize(Series.LeafQ._Digits);
    i = (i + 1) % 16;
  }
  state.counters["terms"] = double(Series.BigLeafTerms);
}

// The term-by-term leaves below it (Series.SmallLeafTerms terms each).
void BM_SeriesLeaf(benchmark::State& state) {
  SetUpLeaves();
  int i = 0;
  for (auto _ : state) {
    const double a = double(kTerms10M - 2 * Series.BigLeafTerms + i * Series.SmallLeafTerms);
    SeriesLeaf(Series, a, a + Series.SmallLeafTerms, Series.LeafP, Series.LeafT, Series.LeafQ);
    benchmark::DoNotOptimize(Series.LeafQ._Digits);
    i = (i + 1) % 16;
  }
  state.counters["terms"] = double(Series.SmallLeafTerms);
}

// The same range by binary splitting in mpz, leaves of one term.
struct Gmp3 {
  mpz_t p, q, t;
};
void GmpSplit(long a, long b, Gmp3& r, Gmp3* tmp) {
  if (b - a == 1) {
    const long k = b;
    mpz_set_ui(r.p, 6 * k - 5);
    mpz_mul_ui(r.p, r.p, 2 * k - 1);
    mpz_mul_ui(r.p, r.p, 6 * k - 1);
    mpz_set_ui(r.q, k);
    mpz_mul_ui(r.q, r.q, k);
    mpz_mul_ui(r.q, r.q, k);
    mpz_mul_ui(r.q, r.q, 10939058860032000UL);
    mpz_set_ui(r.t, 545140134);
    mpz_mul_ui(r.t, r.t, k);
    mpz_add_ui(r.t, r.t, 13591409);
    mpz_mul(r.t, r.t, r.p);
    if (k % 2 == 0) mpz_neg(r.t, r.t);
    return;
  }
  const long m = (a + b) / 2;
  GmpSplit(a, m, r, tmp + 1);
  Gmp3& s = *tmp;
  GmpSplit(m, b, s, tmp + 1);
  mpz_mul(r.t, r.t, s.q);
  mpz_mul(s.t, s.t, r.p);
  mpz_add(r.t, r.t, s.t);
  mpz_mul(r.p, r.p, s.p);
  mpz_mul(r.q, r.q, s.q);
}

void BM_GmpSplit(benchmark::State& state) {
  SetUpLeaves();
  Gmp3 g[24];
  for (Gmp3& x : g) mpz_inits(x.p, x.q, x.t, nullptr);
  int i = 0;
  for (auto _ : state) {
    const long a = kTerms10M - (17 - i) * Series.BigLeafTerms;
    GmpSplit(a, a + Series.BigLeafTerms, g[0], g + 1);
    benchmark::DoNotOptimize(g[0].q);
    i = (i + 1) % 16;
  }
  for (Gmp3& x : g) mpz_clears(x.p, x.q, x.t, nullptr);
}

}  // namespace

BENCHMARK(BM_MulSmallInt)->Arg(3)->Arg(6)->Arg(12)->Arg(17)->Arg(24)->Arg(50)->Arg(100)->Arg(200)->Arg(400);
BENCHMARK(BM_MulSmallIntInPlace)->Arg(17)->Arg(400);
BENCHMARK(BM_GmpMul)->Arg(17)->Arg(50)->Arg(100)->Arg(200)->Arg(400);
BENCHMARK(BM_UpdateBigInt)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_UpdateSmallInt)->Arg(4)->Arg(24)->Arg(800);
BENCHMARK(BM_AddBigInt)->Arg(1 << 20);
BENCHMARK(BM_ShortMulBigInt)->Arg(1 << 16);
BENCHMARK(BM_ShortMulSmallInt)->Args({20, 0})->Args({400, 0})->Args({20, 1})->Args({400, 1});
BENCHMARK(BM_ShortDivSmallInt)->Arg(20)->Arg(400);
BENCHMARK(BM_AddSmallInt)->Arg(20)->Arg(400);
BENCHMARK(BM_SplitSeriesSmall);
BENCHMARK(BM_SeriesLeaf);
BENCHMARK(BM_GmpSplit);
BENCHMARK_MAIN();
