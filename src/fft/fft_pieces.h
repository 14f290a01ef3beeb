// The balanced pieces of base 10^12 limbs (see fft_convolution.cpp), limb
// by limb: inline, so that a transform that splits the limbs as it reads
// them (fft_sources.h) does it in its own loop. No state.
#pragma once
#include <cstdint>

#include "fft/fft_two_lanes.h"
#include "runtime/runtime.h"

namespace fftk {

// The pieces of one limb; carry comes from the previous limb's balancing.
inline double SplitOne(double limb, double carry, double* out) {
  // RoundToInteger is only within 1 of its argument: lo takes up the rest,
  // so the pieces reproduce the limb exactly whichever integer it picks.
  double hi = RoundToInteger(limb * 1e-8);
  double rest = limb - hi * 1e8;
  double mid = RoundToInteger(rest * 1e-4);
  out[0] = rest - mid * 1e4 + carry;
  out[1] = mid;
  double next = hi > 5000.0 ? 1.0 : 0.0;
  out[2] = hi - 1e4 * next;
  return next;
}

// The pieces of the limbs d[first .. last) of a number of at least `last`
// limbs into out[0 .. 3 (last - first)), balanced as SplitLimbs balances
// them (the balancing of limb first - 1 read from d) but with the top piece
// of every limb balanced: KeepTopPiece undoes that for the number's top limb.
inline void SplitLimbRange(const double* d, int32_t first, int32_t last, double* out) {
  out -= 3 * int64_t(first);  // the pieces of limb k at out[3 k]
  // Two limbs at a time, the balancing test as a mask rather than a branch
  // (on random limbs a branch is mispredicted every other limb); the carry of
  // each limb is the previous limb's balancing bit, which a range that does
  // not start at limb 0 forms from the limb before it.
  const D2 shift = Splat2(kTwoPow53), half = Splat2(5000.0), one = Splat2(1.0);
  const double before = first > 0 && RoundToInteger(d[first - 1] * 1e-8) > 5000.0 ? 1.0 : 0.0;
  D2 carryIn = Splat2(before);  // lane 1: the balancing bit of the limb before the pair
  int32_t k = first;
  for (; k + 2 <= last; k += 2) {
    D2 limb = Ld2(d + k);
    D2 hi = (limb * Splat2(1e-8) + shift) - shift;
    D2 rest = limb - hi * Splat2(1e8);
    D2 mid = (rest * Splat2(1e-4) + shift) - shift;
    D2 next = reinterpret_cast<D2>(reinterpret_cast<I2>(one) & reinterpret_cast<I2>(hi > half));
    D2 carry = __builtin_shuffle(carryIn, next, I2{1, 2});
    D2 lo = rest - mid * Splat2(1e4) + carry;
    hi = hi - Splat2(1e4) * next;
    double* o = out + 3 * int64_t(k);
    St2(o, Lo2(lo, mid));
    St2(o + 2, __builtin_shuffle(hi, lo, I2{0, 3}));
    St2(o + 4, Hi2(mid, hi));
    carryIn = next;
  }
  double carry = carryIn[1];
  for (; k < last; k++) carry = SplitOne(d[k], carry, out + 3 * int64_t(k));
}

// The top piece stays unbalanced: a non-negative number keeps a non-negative
// top piece. pieces: the three pieces of the top limb d[n - 1].
inline void KeepTopPiece(const double* d, int32_t n, double* pieces) {
  if (RoundToInteger(d[n - 1] * 1e-8) > 5000.0) pieces[2] += 1e4;
}

}  // namespace fftk
