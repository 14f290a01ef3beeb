// The deposit of the inverse transform's outputs into base 10^12 limbs,
// eight consecutive piece indices at a time; inlined into the last column
// pass of InverseFFT (fft.cpp) so that no value goes through a call.
#pragma once
#include <cstdint>

#include "fft/fft_convolution.h"
#include "runtime/runtime.h"

namespace fftk {

// x + 1.5 * 2^52 - 1.5 * 2^52: the nearest integer of |x| < 2^51 (outputs
// of the transforms stay far below). It equals floor(x + 0.5) except at an
// exact half, where the transform error would already be 0.5 and the product
// lost anyway.
inline double NearestInteger(double x) {
  return (x + kNearestShift) - kNearestShift;
}

// Adds the rounded outputs x[0..N) of piece indices t0 .. t0+N-1 into the
// limbs p[0..), p = r + t0 / 3, P = t0 mod 3. A piece of phase 1 (weight
// 10^4) or 2 (weight 10^8) is split at the limb boundary: the part above goes
// into the next limb. Every quantity is an integer below 2^53: a limb gains at
// most five terms, each a product output or below about 2 * 10^12. The sums
// are gathered first and every limb is read and written once: neighbouring
// runs of eight would otherwise store and reload the limbs they share.
template <int P, int N>
inline void DepositRun(double* p, const double* x) {
  constexpr int kLast = (P + N - 1) / 3;                            // limb of the last piece
  constexpr int kLimbs = kLast + 1 + ((P + N - 1) % 3 != 0 ? 1 : 0);  // and its carry
  double acc[kLimbs];
  for (int i = 0; i < kLimbs; i++) acc[i] = 0.0;
  int d = 0, phase = P;
#pragma GCC unroll 32
  for (int k = 0; k < N; k++) {
    double v = NearestInteger(x[k]);
    if (phase == 0) {
      acc[d] += v;
    } else if (phase == 1) {
      double h = RoundToInteger(v * 1e-8);
      acc[d] += (v - h * 1e8) * 1e4;
      acc[d + 1] += h;
    } else {
      double h = RoundToInteger(v * 1e-4);
      acc[d] += (v - h * 1e4) * 1e8;
      acc[d + 1] += h;
      d++;
    }
    phase = phase == 2 ? 0 : phase + 1;
  }
  for (int i = 0; i < kLimbs; i++) p[i] += acc[i];
}

// Piece indices t0 .. t0+7 near the ends of the window [lower, upper): floor
// split of each piece inside it, nothing outside.
inline void DepositEdge(double* r, int64_t t0, const double* x, int32_t lower, int32_t upper) {
  if (t0 >= upper) return;
  for (int k = 0; k < 8; k++) {
    int64_t t = t0 + k;
    if (t >= lower && t < upper) DepositPiece(r, x[k], int32_t(t));
  }
}

// The groups of piece indices t0 .. t0+8G-1 (G groups of eight) that reach
// an end of the window [lower, upper) (the runs well inside it take the wide
// deposit of fft_deposit_wide.h): fast split without bound checks for the
// groups well inside the window (t0 > lower, t0 < upper - 16), the floor
// split of each piece for the groups near its ends.
template <int G>
inline void DepositGroups(double* r, int64_t t0, const double* x, int32_t lower, int32_t upper) {
  for (int g = 0; g < G; g++) {
    const int64_t tg = t0 + 8 * g;
    if (tg > lower && tg < int64_t(upper) - 16) {
      double* p = r + tg / 3;
      switch (tg % 3) {
        case 0: DepositRun<0, 8>(p, x + 8 * g); break;
        case 1: DepositRun<1, 8>(p, x + 8 * g); break;
        default: DepositRun<2, 8>(p, x + 8 * g); break;
      }
    } else {
      DepositEdge(r, tg, x + 8 * g, lower, upper);
    }
  }
}

}  // namespace fftk
