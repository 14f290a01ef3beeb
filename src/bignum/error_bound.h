// Upper bounds on the magnitudes of errors, for checks that prove a result
// from the steps that made it: a bound is m B^e (B = 10^12, m a double kept
// in [1, B) or 0, e an integer limb weight), so that bounds far below the
// range of a double (B^-800000 at 10^7 digits) add and multiply without
// underflow. The doubles only ever bound what is compared: a check that
// asks for a bound below B^R passes with many orders of magnitude to spare
// (the error terms lie a limb or more below R), far beyond the rounding of
// these few operations.
// Owns: nothing.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

struct LimbBound {
  double M = 0.0;   // 0, or in [1, 10^12)
  int64_t E = 0;    // the weight of M's unit, in limbs
};

// m B^e for any m >= 0.
inline LimbBound MakeLimbBound(double m, int64_t e) {
  LimbBound b{m, e};
  if (!(m > 0.0)) return LimbBound{};
  while (b.M >= 1e12) {
    b.M *= 1e-12;
    b.E++;
  }
  while (b.M < 1.0) {
    b.M *= 1e12;
    b.E--;
  }
  return b;
}
// B^e: a number of limbs up to weight e (its limbs carried, the top one
// of either sign) is below it in magnitude.
inline LimbBound LimbPowerBound(int64_t e) { return LimbBound{1.0, e}; }

inline LimbBound operator*(LimbBound a, LimbBound b) {
  if (a.M == 0.0 || b.M == 0.0) return LimbBound{};
  return MakeLimbBound(a.M * b.M, a.E + b.E);
}
inline LimbBound operator+(LimbBound a, LimbBound b) {
  if (a.M == 0.0) return b;
  if (b.M == 0.0) return a;
  if (a.E < b.E) std::swap(a, b);
  // A term more than 24 limbs below the other adds at most B^-24 of it:
  // counted as that much, so the sum stays a bound.
  const int64_t gap = std::min<int64_t>(a.E - b.E, 24);
  return MakeLimbBound(a.M + b.M * std::pow(1e-12, double(gap)), a.E);
}
// Whether the bound is at most B^w.
inline bool LimbBoundAtMost(LimbBound b, int64_t w) { return b.M == 0.0 || b.E < w || (b.E == w && b.M <= 1.0); }

// The limbs a truncated product drops (those below its result's limb 0,
// which it never forms): of the convolution of the four-digit pieces of
// factors of na and nb limbs, at most 3 min(na, nb) pieces of magnitude
// below 10^4 meet in an output, and the outputs below the window weigh at
// most 10^-4 / (1 - 10^-4) of one unit of limb 0 each, times that sum.
inline LimbBound TruncatedProductError(int32_t na, int32_t nb, int32_t resultOffset) {
  return MakeLimbBound(3.0e8 * double(std::min(na, nb)) / 9999.0, resultOffset);
}
