// Carry normalisation of an array of integer-valued double limbs in a base B
// (10^6 or 10^12), shared by the BigInt and SmallInt operations. The serial
// form (c = carry + limb; q = floor(c / B); limb = c - q B) is one long
// dependency chain through a floor per limb. Here every limb is split on its
// own into quotient and remainder (two limbs at a time in SSE2), the quotient
// moved up one place, and only the small carries that are left go through a
// serial pass, which rarely carries at all. Limbs and carry out come out the
// same as from the serial form: limbs in [0, B) and the carry out, the floor
// of the value over B^n, are unique for the value of the limbs.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fft/fft_dispatch.h"
#include "runtime/exact_double.h"
#include "runtime/parallel.h"

namespace carry_pass {

// x + 1.5 2^52 - 1.5 2^52 is the integer nearest x for |x| < 2^51 (sums in
// [2^52, 2^53) have a spacing of 1); without fast-math neither step may be
// reassociated away.
constexpr double RoundingShift = kNearestShift;

struct Spread {
  double low, high;  // the smallest and the largest limb a pass wrote
};

// d[i] := r_i + q_(i-1) for d[i] = q_i B + r_i, 0 <= r_i < B, q_(-1) = 0;
// adds q_(n-1), which moves out of the top, to carry. Exact for |d[i]| < 2^53:
// q is the integer nearest d[i] / B (its product by the rounded inverse is
// within 2^-51 |q| of the true quotient), so r lies within B/2 plus a hair of
// zero and one correction by B brings it into [0, B); q B, r and the sum are
// integers below 2^53.
// A range of limbs that does not start at limb 0 receives q_(i-1) of the limb
// below it as before.
inline Spread SplitPass(double* d, int32_t n, double base, double inverse, double& carry, double before = 0.0) {
  const __m128d b = _mm_set1_pd(base), inv = _mm_set1_pd(inverse), shift = _mm_set1_pd(RoundingShift);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  __m128d previous = _mm_set1_pd(before);  // its high lane holds q_(i-1)
  __m128d low = _mm_set1_pd(0.0), high = _mm_set1_pd(0.0);
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_loadu_pd(d + i);
    __m128d q = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(v, inv), shift), shift);
    __m128d r = _mm_sub_pd(v, _mm_mul_pd(q, b));
    const __m128d negative = _mm_cmplt_pd(r, zero);
    r = _mm_add_pd(r, _mm_and_pd(negative, b));
    q = _mm_sub_pd(q, _mm_and_pd(negative, one));
    // (q_(i-1), q_i) from the high lane of the previous pair and the low lane of this one.
    const __m128d s = _mm_add_pd(r, _mm_shuffle_pd(previous, q, 1));
    _mm_storeu_pd(d + i, s);
    low = _mm_min_pd(low, s);
    high = _mm_max_pd(high, s);
    previous = q;
  }
  double up = _mm_cvtsd_f64(_mm_unpackhi_pd(previous, previous));
  Spread spread{_mm_cvtsd_f64(_mm_min_sd(low, _mm_unpackhi_pd(low, low))),
                _mm_cvtsd_f64(_mm_max_sd(high, _mm_unpackhi_pd(high, high)))};
  if (i < n) {  // an odd last limb
    const double v = d[i];
    double q = (v * inverse + RoundingShift) - RoundingShift;
    double r = v - q * base;
    if (r < 0.0) {
      r += base;
      q -= 1.0;
    }
    const double s = r + up;
    d[i] = s;
    if (s < spread.low) spread.low = s;
    if (s > spread.high) spread.high = s;
    up = q;
  }
  carry += up;
  return spread;
}

// SplitPass four limbs at a time with AVX2: the same operations in every
// lane (multiplications and additions apart, no fused ones), so the same
// limbs, carry and spread; the last one to three limbs go through SplitPass.
__attribute__((target("avx2"))) inline Spread WideSplitPass(double* d, int32_t n, double base, double inverse,
                                                            double& carry, double before = 0.0) {
  const __m256d b = _mm256_set1_pd(base), inv = _mm256_set1_pd(inverse), shift = _mm256_set1_pd(RoundingShift);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  __m256d previous = _mm256_set1_pd(before);  // its top lane holds q_(i-1)
  __m256d low = zero, high = zero;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(d + i);
    __m256d q = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(v, inv), shift), shift);
    __m256d r = _mm256_sub_pd(v, _mm256_mul_pd(q, b));
    const __m256d negative = _mm256_cmp_pd(r, zero, _CMP_LT_OQ);
    r = _mm256_add_pd(r, _mm256_and_pd(negative, b));
    q = _mm256_sub_pd(q, _mm256_and_pd(negative, one));
    // (q_(i-1), q_i, q_(i+1), q_(i+2)): this group's quotients one lane up,
    // the previous group's top one in the lowest lane.
    const __m256d up = _mm256_blend_pd(_mm256_permute4x64_pd(q, 0x93), _mm256_permute4x64_pd(previous, 0xFF), 0x1);
    const __m256d sum = _mm256_add_pd(r, up);
    _mm256_storeu_pd(d + i, sum);
    low = _mm256_min_pd(low, sum);
    high = _mm256_max_pd(high, sum);
    previous = q;
  }
  double lanes[4], tops[4];
  _mm256_storeu_pd(lanes, low);
  _mm256_storeu_pd(tops, high);
  Spread spread{std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3])),
                std::max(std::max(tops[0], tops[1]), std::max(tops[2], tops[3]))};
  double last[4];
  _mm256_storeu_pd(last, previous);
  const double up = i > 0 ? last[3] : before;
  if (i == n) {
    carry += up;
    return spread;
  }
  const Spread rest = SplitPass(d + i, n - i, base, inverse, carry, up);
  return Spread{std::min(spread.low, rest.low), std::max(spread.high, rest.high)};
}

// The split pass of the processor's vector width.
inline Spread SplitPassAnyWidth(double* d, int32_t n, double base, double inverse, double& carry,
                                double before = 0.0) {
  if (fftk::ActiveVectorPath() == fftk::VectorPath::AVX2) return WideSplitPass(d, n, base, inverse, carry, before);
  return SplitPass(d, n, base, inverse, carry, before);
}

// The serial pass over limbs that lie within half a base of [0, B): each
// takes the carry of the one below and gives at most one back. The carry is
// almost always zero, so the branches are predicted and the chain is short.
inline double SettlePass(double* d, int32_t n, double base) {
  double carry = 0.0;
  for (int32_t i = 0; i < n; i++) {
    double v = d[i] + carry;  // + 0.0 also turns a -0.0 into 0.0
    if (v < 0.0) {
      v += base;
      carry = -1.0;
    } else if (v >= base) {
      v -= base;
      carry = 1.0;
    } else {
      carry = 0.0;
    }
    d[i] = v;
  }
  return carry;
}

// q of one limb as SplitPass forms it.
inline double QuotientOf(double v, double base, double inverse) {
  double q = (v * inverse + RoundingShift) - RoundingShift;
  return v - q * base < 0.0 ? q - 1.0 : q;
}

// Limbs per block of the parallel passes, and the length from which they run.
constexpr int32_t kBlock = 1 << 16;
constexpr int32_t kParallelLimbs = 1 << 17;

// SplitPass over blocks of limbs in parallel: every block's q_(i-1) is read
// from the limb below it before any block writes.
inline Spread SplitPassBlocks(double* d, int32_t n, double base, double inverse, double& carry) {
  const int64_t count = (int64_t(n) + kBlock - 1) / kBlock;
  std::vector<double> before(static_cast<size_t>(count), 0.0), up(static_cast<size_t>(count), 0.0);
  std::vector<Spread> spread(static_cast<size_t>(count));
  for (int64_t k = 1; k < count; k++) before[size_t(k)] = QuotientOf(d[k * kBlock - 1], base, inverse);
  ParallelBlocks(0, n, kBlock, [&](int64_t first, int64_t last) {
    const size_t k = size_t(first / kBlock);
    spread[k] = SplitPassAnyWidth(d + first, int32_t(last - first), base, inverse, up[k], before[k]);
  });
  carry += up.back();
  Spread all = spread[0];
  for (const Spread& s : spread) all = Spread{std::min(all.low, s.low), std::max(all.high, s.high)};
  return all;
}

// Adds a carry of -1 or 1 into limbs in [0, B) until it is taken up;
// returns what moves out of the top.
inline double RippleCarry(double* d, int32_t n, double base, double carry) {
  for (int32_t i = 0; i < n && carry != 0.0; i++) {
    double v = d[i] + carry;
    carry = v < 0.0 ? -1.0 : v >= base ? 1.0 : 0.0;
    d[i] = v - carry * base;
  }
  return carry;
}

// SettlePass over blocks in parallel, each from a carry of 0, then the
// carries of the blocks taken up in order (they almost never move a limb).
// The limbs all end in [0, B) with the same value: the serial result.
inline double SettlePassBlocks(double* d, int32_t n, double base) {
  const int64_t count = (int64_t(n) + kBlock - 1) / kBlock;
  std::vector<double> out(static_cast<size_t>(count), 0.0);
  ParallelBlocks(0, n, kBlock, [&](int64_t first, int64_t last) {
    out[size_t(first / kBlock)] = SettlePass(d + first, int32_t(last - first), base);
  });
  double carry = 0.0;
  for (int64_t k = 0; k < count; k++) {
    const int64_t first = k * kBlock;
    if (carry != 0.0) carry = RippleCarry(d + first, int32_t(std::min<int64_t>(kBlock, n - first)), base, carry);
    carry += out[size_t(k)];
  }
  return carry;
}

// Brings the n limbs (integers below 2^53 in magnitude, any sign) into
// [0, B) and returns the carry out of the top, floor(value / B^n): the
// result of the serial carry chain, limb for limb. Long arrays go by blocks
// in parallel, with the same limbs and carry.
inline double NormaliseLimbs(double* d, int32_t n, double base, double inverse) {
  double carry = 0.0;
  if (n <= 0) return carry;
  if (n >= kParallelLimbs && ThreadCount() > 1) {
    for (int pass = 0; pass < 4; pass++) {
      const Spread s = SplitPassBlocks(d, n, base, inverse, carry);
      if (s.low >= 0.0 && s.high < base) return carry;
      if (s.low >= -0.5 * base && s.high < 1.5 * base) break;
    }
    return carry + SettlePassBlocks(d, n, base);
  }
  // Each split pass leaves limbs below B plus the largest quotient, which is
  // the largest magnitude over B: two passes bring 2^53 within 10^4 of
  // [0, 10^6), one pass within 10^4 of [0, 10^12).
  // (The bound on the passes only keeps values outside that range, such as
  // NaN, from looping.)
  for (int pass = 0; pass < 4; pass++) {
    const Spread s = SplitPassAnyWidth(d, n, base, inverse, carry);
    if (s.low >= 0.0 && s.high < base) return carry;
    if (s.low >= -0.5 * base && s.high < 1.5 * base) break;
  }
  return carry + SettlePass(d, n, base);
}

}  // namespace carry_pass
