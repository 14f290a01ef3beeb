#include "constants/hypergeometric.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "control/engine_setup.h"
#include "runtime/threads.h"
#include "support/limbs.h"

namespace {
// A record with a block of its own (DivideToPrecision replaces x's block).
BigInt Owned(const std::vector<double>& limbs, int32_t capacity, int32_t offset) {
  BigInt x;
  NewWorkBigInt(x, capacity);
  std::memcpy(x._Digits, limbs.data(), sizeof(double) * limbs.size());
  x._N = int32_t(limbs.size());
  x._Offset = offset;
  return x;
}

struct Case {
  int32_t fft, limbs, nx, nd;
  int kind;  // 0 random, 1 x a multiple of d, 2 a multiple less one, 3 plus one
  // x's capacity just its limbs: no room to lower it below them nor to
  // hold the quotient (else some beyond the precision).
  bool tight = false;
};
}  // namespace

// x / d to `limbs` limbs against GMP's quotient at the result's last limb:
// random operands with runs of zero and of the largest limb, numerators and
// divisors shorter and longer than the precision, and numerators on either
// side of an exact multiple of the divisor, whose remainder after the
// half-length quotient is zero or of either sign. Both the one-transform
// shapes and short transforms (products in pieces and slices); numerators
// with room for the quotient in their own limbs and without.
TEST(DivideToPrecision, QuotientsAgainstGmp) {
  const Case cases[] = {
      {1024, 40, 40, 40, 0},      {1024, 40, 12, 40, 0},        {1024, 301, 301, 301, 0},
      {1024, 301, 301, 500, 0},   {1024, 301, 301, 120, 0},     {1024, 301, 361, 120, 0},
      {1024, 1000, 990, 1000, 0}, {65536, 3001, 3001, 3001, 0}, {65536, 3001, 2000, 3001, 0},
      {1024, 301, 0, 120, 1},     {1024, 1000, 0, 400, 2},      {65536, 3001, 0, 1500, 3},
      {65536, 3001, 0, 2000, 1},  {1024, 301, 301, 301, 0, true}, {65536, 3001, 0, 1500, 3, true},
  };
  std::mt19937_64 rng(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fft " << c.fft << " limbs " << c.limbs << " x " << c.nx << " d " << c.nd
                                    << " kind " << c.kind);
    RunEngineRecord engine;
    InitStandardMode(engine, c.fft);
    const std::vector<double> dl = RandomLimbs(rng, c.nd, BigIntBase);
    mpz_class dv = LimbsValue(dl.data(), c.nd, BigIntBase);
    std::vector<double> xl;
    if (c.kind == 0) {
      xl = RandomLimbs(rng, c.nx, BigIntBase);
    } else {
      // x = d k (+ -1 or +1) within the precision, so that the quotient is
      // k itself or just off it.
      const std::vector<double> kl = RandomLimbs(rng, c.limbs - c.nd - 1, BigIntBase);
      mpz_class xv = dv * LimbsValue(kl.data(), int32_t(kl.size()), BigIntBase) + (c.kind == 2 ? -1 : c.kind == 3);
      xl = LimbsOf(xv, BigIntBase);
    }
    const int32_t nx = int32_t(xl.size());
    BigInt x = Owned(xl, c.tight ? nx : std::max(nx, c.limbs) + 4, -7);
    BigInt d = Owned(dl, c.nd, 5);
    // The operands as DivideToPrecision reads them: their top `limbs` limbs.
    const int32_t cutX = std::max(0, nx - c.limbs), cutD = std::max(0, c.nd - c.limbs);
    const mpz_class xv = LimbsValue(xl.data() + cutX, nx - cutX, BigIntBase);
    dv = LimbsValue(dl.data() + cutD, c.nd - cutD, BigIntBase);
    DivideToPrecision(engine.FFT.Work, x, d, c.limbs);
    ASSERT_LE(x._N, c.limbs);
    EXPECT_GE(x._N, c.limbs - 1);
    // x B^(cutX - 7) / (d B^(cutD + 5)) read at the result's offset.
    const int64_t shift = cutX - 7 - int64_t(cutD) - 5 - x._Offset;
    ASSERT_GE(shift, 0);
    const mpz_class exact = xv * BasePower(shift) / dv;
    const mpz_class off = LimbsValue(x._Digits, x._N, BigIntBase) - exact;
    EXPECT_LE(std::abs(mpz_get_d(off.get_mpz_t())), 8.0) << "units of the last limb";
    std::free(x._Block);
    std::free(d._Block);
  }
}

// The exact P, Q, T of ranges of the series constants' terms against GMP's
// term-by-term recurrence, for ranges whose merges go through one-transform
// products of every length up to the workspace's, split where the transform
// lengths are filled, on 1, 2, 3 and 8 threads.
namespace {
// ln 2's series atanh(1/26), the shape of its factors: p = 2i - 1, q = (2i + 1) 26^2.
SeriesFactors OddP(double i) { return {1, {2 * i - 1}}; }
SeriesFactors Atanh26Q(double i) { return {2, {2 * i + 1, 676}}; }
const HypergeometricSeries Atanh26{.firstDenominator = 26, .p = OddP, .q = Atanh26Q, .digitsPerTerm = std::log10(676.0)};

mpz_class ProductOf(const SeriesFactors& f) {
  mpz_class v = 1;
  for (int k = 0; k < f.count; k++) v *= mpz_class(f.f[k]);
  return v;
}

struct Exact {
  mpz_class P = 1, Q = 1, T = 0;
};

// Term j = a + 1 .. b takes the ratio p(j - 1) / q(j - 1), the first term
// 1 / d; T(a, j) = T(a, j - 1) q(j) + s^(j - 1 - a) a(j - 1) P(a, j).
Exact ByTerms(const HypergeometricSeries& s, int64_t a, int64_t b) {
  Exact e;
  for (int64_t j = a + 1; j <= b; j++) {
    const double m = double(j - 1);
    const mpz_class q = j == 1 ? mpz_class(s.firstDenominator) : ProductOf(s.q(m));
    const mpz_class p = j == 1 || s.p == nullptr ? mpz_class(1) : ProductOf(s.p(m));
    e.P *= p;
    mpz_class am = 0;
    for (int k = 5; k >= 0; k--) am = am * mpz_class(m) + mpz_class(s.a[k]);
    e.T *= q;
    if (s.alternating && (j - 1 - a) % 2 == 1)
      e.T -= am * e.P;
    else
      e.T += am * e.P;
    e.Q *= q;
  }
  return e;
}
}  // namespace

TEST(HypergeometricRanges, ExactNumbersEqualGmpForEveryThreadCount) {
  struct SeriesCase {
    std::string name;
    const HypergeometricSeries* series;
  };
  const std::vector<SeriesCase> cases = {{"zeta3", SeriesOfZeta3().first},
                                   {"zeta3 in memory", &MemorySeriesOfZeta3()},
                                   {"zeta3 check", SeriesOfZeta3().second},
                                   {"catalan", SeriesOfCatalan().first},
                                   {"catalan check", SeriesOfCatalan().second},
                                   {"atanh(1/26)", &Atanh26}};
  struct Range {
    int64_t a, b;
  };
  // From the first term, from an odd term (an alternating series splits at
  // even distances from it), a short one, and one of terms so far out that
  // the factors fold by pairs and a(m) no longer goes by m^2.
  const Range ranges[] = {{0, 5000}, {3001, 8200}, {17, 900}, {40000000, 40000300}};
  RunEngineRecord engine;
  InitStandardMode(engine, 1 << 17);
  const int32_t saved = ThreadCount();
  for (const SeriesCase& c : cases)
    for (const Range& r : ranges) {
      const Exact want = ByTerms(*c.series, r.a, r.b);
      for (int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(c.name + " (" + std::to_string(r.a) + ", " + std::to_string(r.b) + "], " +
                     std::to_string(threads) + " threads");
        SetThreadCount(threads);
        SeriesRange got;
        SplitHypergeometricRange(engine.FFT.Work, *c.series, 200000, double(r.a), double(r.b), true, got);
        EXPECT_EQ(Value(got.P), want.P);
        EXPECT_EQ(Value(got.Q), want.Q);
        EXPECT_EQ(Value(got.T), want.T);
        for (BigInt* x : {&got.P, &got.Q, &got.T}) std::free(x->_Block);
      }
    }
  SetThreadCount(saved);
}
