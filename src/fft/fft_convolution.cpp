// Limb arrays in and out of the transforms. A base 10^12 limb becomes three
// pieces of four digits; the highest piece of every limb but the top one is
// moved into (-5000, 5000] with a carry into the next limb's lowest piece, so
// that the convolution outputs stay about four times smaller than with pieces
// in [0, 10^4) and the double-precision transforms round them exactly.
#include "fft/fft_convolution.h"

#include <cmath>
#include <cstring>

#include "runtime/parallel.h"
#include "runtime/runtime.h"
#include "fft/fft.h"
#include "fft/fft_two_lanes.h"

namespace {

using v2d = fftk::D2;
using v2i = fftk::I2;
using fftk::Hi2;
using fftk::Ld2;
using fftk::Lo2;
using fftk::Splat2;
using fftk::St2;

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

// The pieces of the limbs d[first .. last) into out[3 first .. 3 last).
void SplitLimbRange(const double* d, int32_t first, int32_t last, double* out) {
  // Two limbs at a time, the balancing test as a mask rather than a branch
  // (on random limbs a branch is mispredicted every other limb); the carry of
  // each limb is the previous limb's balancing bit, which a range that does
  // not start at limb 0 forms from the limb before it.
  const v2d shift = Splat2(kTwoPow53), half = Splat2(5000.0), one = Splat2(1.0);
  const double before = first > 0 && RoundToInteger(d[first - 1] * 1e-8) > 5000.0 ? 1.0 : 0.0;
  v2d carryIn = Splat2(before);  // lane 1: the balancing bit of the limb before the pair
  int32_t k = first;
  for (; k + 2 <= last; k += 2) {
    v2d limb = Ld2(d + k);
    v2d hi = (limb * Splat2(1e-8) + shift) - shift;
    v2d rest = limb - hi * Splat2(1e8);
    v2d mid = (rest * Splat2(1e-4) + shift) - shift;
    v2d next = reinterpret_cast<v2d>(reinterpret_cast<v2i>(one) & reinterpret_cast<v2i>(hi > half));
    v2d carry = __builtin_shuffle(carryIn, next, v2i{1, 2});
    v2d lo = rest - mid * Splat2(1e4) + carry;
    hi = hi - Splat2(1e4) * next;
    double* o = out + 3 * int64_t(k);
    St2(o, Lo2(lo, mid));
    St2(o + 2, __builtin_shuffle(hi, lo, v2i{0, 3}));
    St2(o + 4, Hi2(mid, hi));
    carryIn = next;
  }
  double carry = carryIn[1];
  for (; k < last; k++) carry = SplitOne(d[k], carry, out + 3 * int64_t(k));
}

// Limbs per block of a parallel split (even, so that the pairs are those of
// a split in one piece).
constexpr int32_t kSplitBlock = 1 << 15;
}  // namespace

void SplitLimbs(const double* d, int32_t n, double* out) {
  ParallelBlocks(0, n, kSplitBlock, [&](int64_t first, int64_t last) {
    SplitLimbRange(d, int32_t(first), int32_t(last), out);
  });
  // The top piece stays unbalanced: a non-negative number keeps a
  // non-negative top piece.
  if (n > 0 && RoundToInteger(d[n - 1] * 1e-8) > 5000.0) out[3 * int64_t(n) - 1] += 1e4;
}

void ForwardPieces(FFTWorkspace& w, const double* d, int32_t n, double* buffer, int32_t L) {
  SplitLimbs(d, n, buffer);
  CountTraffic(w, 8 * int64_t(n), 24 * int64_t(n));
  // The zeros from 3n to L are implied rather than stored: the transform
  // does not read the rows past the pieces.
  ForwardFFTOfFirst(w, buffer, L, 3 * int64_t(n));
}

namespace {
// r[0..m] cleared for the deposits of a product of m limbs.
void ClearProduct(FFTWorkspace& w, double* r, int32_t m) {
  ParallelBlocks(0, int64_t(m) + 1, kSplitBlock, [&](int64_t first, int64_t last) {
    std::memset(r + first, 0, sizeof(double) * size_t(last - first));
  });
  CountTraffic(w, 0, 8 * (int64_t(m) + 1));
}

// Only the highest output can reach the spare limb m: fold it back so the
// product keeps its m limbs.
void FoldSpare(double* r, int32_t m) {
  r[m - 1] += 1e12 * r[m];
  r[m] = 0.0;
}
}  // namespace

void InversePieces(FFTWorkspace& w, double* r, int32_t m, double* buffer, int32_t L) {
  ClearProduct(w, r, m);
  InverseFFT(w, buffer, L, r, PieceWindow{0, 3 * m - 1});
  FoldSpare(r, m);
}

void ProductPieces(FFTWorkspace& w, const double* a, const double* d, int32_t n, double* buffer, double* r, int32_t m,
                   int32_t L) {
  SplitLimbs(d, n, buffer);
  CountTraffic(w, 8 * int64_t(n), 24 * int64_t(n));
  ClearProduct(w, r, m);
  ProductFFT(w, a, buffer, L, 3 * int64_t(n), r, PieceWindow{0, 3 * m - 1});
  FoldSpare(r, m);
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
