// Limb arrays in and out of the transforms. A base 10^12 limb becomes three
// pieces of four digits; the highest piece of every limb but the top one is
// moved into (-5000, 5000] with a carry into the next limb's lowest piece, so
// that the convolution outputs stay about four times smaller than with pieces
// in [0, 10^4) and the double-precision transforms round them exactly.
#include "fft/fft_convolution.h"

#include <cmath>
#include <cstring>

#include "control/runtime.h"
#include "fft/fft.h"

void SplitLimbs(const double* d, int32_t n, double* out) {
  double carry = 0.0;
  for (int32_t k = 0; k < n; k++) {
    // RoundToInteger is only within 1 of its argument: lo takes up the rest,
    // so the pieces reproduce the limb exactly whichever integer it picks.
    double hi = RoundToInteger(d[k] * 1e-8);
    double rest = d[k] - hi * 1e8;
    double mid = RoundToInteger(rest * 1e-4);
    double lo = rest - mid * 1e4 + carry;
    out[3 * int64_t(k)] = lo;
    out[3 * int64_t(k) + 1] = mid;
    if (hi > 5000.0) {
      out[3 * int64_t(k) + 2] = hi - 1e4;
      carry = 1.0;
    } else {
      out[3 * int64_t(k) + 2] = hi;
      carry = 0.0;
    }
  }
  // The top piece stays unbalanced: a non-negative number keeps a
  // non-negative top piece.
  if (n > 0) out[3 * int64_t(n) - 1] += 1e4 * carry;
}

void ForwardPieces(const double* d, int32_t n, double* buffer, int32_t L) {
  SplitLimbs(d, n, buffer);
  FFTState.WindowLower = 0;
  FFTState.WindowUpper = 3 * n;
  std::memset(buffer + 3 * int64_t(n), 0, sizeof(double) * size_t(L - 3 * int64_t(n)));
  ForwardFFT(buffer, L);
}

void InversePieces(double* r, int32_t m, double* buffer, int32_t L) {
  std::memset(r, 0, sizeof(double) * (size_t(m) + 1));
  FFTState.WindowLower = 0;
  FFTState.WindowUpper = 3 * m - 1;
  InverseFFT(buffer, L, r);
  // Only the highest output can reach the spare limb m: fold it back so the
  // product keeps its m limbs.
  r[m - 1] += 1e12 * r[m];
  r[m] = 0.0;
}

void DepositPiece(double* r, double x, int32_t t) {
  double v = std::floor(x + 0.5);
  int32_t D = t / 3;
  switch (t % 3) {
    case 0:
      r[D] += v;
      break;
    case 1: {
      double h = std::floor(v * 1e-8);
      r[D] += (v - h * 1e8) * 1e4;
      r[D + 1] += h;
      break;
    }
    default: {
      double h = std::floor(v * 1e-4);
      r[D] += (v - h * 1e4) * 1e8;
      r[D + 1] += h;
      break;
    }
  }
}
