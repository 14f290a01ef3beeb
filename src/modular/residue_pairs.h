// Modular products on two residues at a time: the IEEE double operations of
// MulModSplit on both lanes of a packed pair, for the transform passes and
// the pointwise products. Internal to the modular subsystem; no state.
#pragma once
#include <cstring>

#include "runtime/exact_double.h"

// The compiler maps these operations onto packed SSE2 arithmetic.
typedef double V2 __attribute__((vector_size(16)));

inline V2 Load2(const double* a) {
  V2 v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
inline void Store2(double* a, V2 v) { std::memcpy(a, &v, sizeof v); }
inline V2 Splat(double x) { return V2{x, x}; }

// (t + 2^53) - 2^53, as RoundToInteger.
inline V2 RoundV(V2 t) {
  const V2 c = Splat(kTwoPow53);
  return (t + c) - c;
}
// The nearest integer for |t| < 2^51: (t + 1.5 2^52) - 1.5 2^52.
inline V2 NearestV(V2 t) {
  const V2 c = Splat(kNearestShift);
  return (t + c) - c;
}
inline V2 AddIfNegativeV(V2 r, V2 add) {
  const V2 zero = Splat(0);
  return r + (r < zero ? add : zero);
}
inline V2 SubtractIfAtLeastV(V2 r, V2 p) { return AddIfNegativeV(r - p, p); }

// MulModSplit on two lanes; a0 may lie anywhere in [-k, k] (a split by
// nearest), which keeps r inside (-3p, 2p) as for the split by floor.
inline V2 MulModSplitV(V2 a0, V2 a1, V2 y, V2 p, V2 k, V2 invK) {
  V2 b1 = RoundV(y * invK);
  V2 b0 = y - b1 * k;
  V2 m = a0 * b1 + a1 * b0;
  V2 m1 = RoundV(m * invK);
  V2 m0 = m - m1 * k;
  V2 r = a0 * b0 - a1 * b1 - m1 + m0 * k;
  r = AddIfNegativeV(r, p + p);
  r = AddIfNegativeV(r, p);
  return SubtractIfAtLeastV(r, p);
}
// x*y with x split by nearest.
inline V2 MulModV(V2 x, V2 y, V2 p, V2 k, V2 invK) {
  V2 a1 = NearestV(x * invK);
  return MulModSplitV(x - a1 * k, a1, y, p, k, invK);
}

