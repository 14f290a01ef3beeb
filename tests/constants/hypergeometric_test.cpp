// The exact P, Q, T of ranges of the series constants' terms against GMP's
// term-by-term recurrence, for ranges whose merges go through one-transform
// products of every length up to the workspace's, split where the transform
// lengths are filled, on 1, 2, 3 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "control/engine_setup.h"
#include "runtime/threads.h"
#include "support/limbs.h"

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
    mpz_class am = mpz_class(s.a[2]) * m;
    am = (am + mpz_class(s.a[1])) * m + mpz_class(s.a[0]);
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
  struct Case {
    std::string name;
    const HypergeometricSeries* series;
  };
  const std::vector<Case> cases = {{"zeta3", SeriesOfZeta3().first},
                                   {"zeta3 check", SeriesOfZeta3().second},
                                   {"catalan", SeriesOfCatalan().first},
                                   {"catalan check", SeriesOfCatalan().second},
                                   {"atanh(1/26)", &Atanh26}};
  struct Range {
    int64_t a, b;
  };
  // From the first term, from an odd term (an alternating series splits at
  // even distances from it), and a short one.
  const Range ranges[] = {{0, 5000}, {3001, 8200}, {17, 900}};
  RunEngineRecord engine;
  InitStandardMode(engine, 1 << 17);
  const int32_t saved = ThreadCount();
  for (const Case& c : cases)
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
