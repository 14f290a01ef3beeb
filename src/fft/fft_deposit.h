// The deposit of the inverse transform's outputs into base 10^12 limbs,
// eight consecutive piece indices at a time; inlined into the last column
// pass of InverseFFT (fft.cpp) so that no value goes through a call.
#pragma once
#include <cstdint>

#include "control/runtime.h"
#include "fft/fft_convolution.h"

namespace fftk {

// x + 1.5 * 2^52 - 1.5 * 2^52: the nearest integer of |x| < 2^51 (outputs
// of the transforms stay far below). It equals floor(x + 0.5) except at an
// exact half, where the transform error would already be 0.5 and the product
// lost anyway.
inline double NearestInteger(double x) {
  constexpr double kShift = 6755399441055744.0;
  return (x + kShift) - kShift;
}

// Adds the rounded outputs v[0..8) of piece indices t0 .. t0+7 into the
// limbs p[0..4), p = r + t0 / 3, P = t0 mod 3. A piece of phase 1 (weight
// 10^4) or 2 (weight 10^8) is split at the limb boundary: the part above goes
// into the next limb. Every quantity is an integer below 2^53: a limb gains at
// most five terms, each a product output or below about 2 * 10^12.
template <int P>
inline void DepositEight(double* p, const double* x) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  int d = 0, phase = P;
#pragma GCC unroll 8
  for (int k = 0; k < 8; k++) {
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
  p[0] += acc[0];
  p[1] += acc[1];
  p[2] += acc[2];
  p[3] += acc[3];
}

// The group of piece indices t0 .. t0+7 with the window [lower, upper): fast
// split without bound checks well inside the window, floor split of each
// piece near its ends, nothing past its top.
inline void DepositGroup(double* r, int64_t t0, const double* x, int32_t lower, int32_t upper) {
  if (t0 < int64_t(upper) - 16 && t0 > lower) {
    double* p = r + t0 / 3;
    switch (t0 % 3) {
      case 0: DepositEight<0>(p, x); break;
      case 1: DepositEight<1>(p, x); break;
      default: DepositEight<2>(p, x); break;
    }
  } else if (t0 < upper) {
    for (int k = 0; k < 8; k++) {
      int64_t t = t0 + k;
      if (t >= lower && t < upper) DepositPiece(r, x[k], int32_t(t));
    }
  }
}

}  // namespace fftk
