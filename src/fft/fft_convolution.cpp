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

namespace {

typedef double v2d __attribute__((vector_size(16), __may_alias__));
typedef double v2du __attribute__((vector_size(16), __may_alias__, aligned(8)));
typedef long long v2i __attribute__((vector_size(16)));
inline v2d LdU(const double* p) { return *reinterpret_cast<const v2du*>(p); }
inline void StU(double* p, v2d v) { *reinterpret_cast<v2du*>(p) = v; }
inline v2d Lo(v2d a, v2d b) { return __builtin_shuffle(a, b, v2i{0, 2}); }
inline v2d Hi(v2d a, v2d b) { return __builtin_shuffle(a, b, v2i{1, 3}); }
inline v2d Splat(double x) { return v2d{x, x}; }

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
  const v2d shift = Splat(kTwoPow53), half = Splat(5000.0), one = Splat(1.0);
  const double before = first > 0 && RoundToInteger(d[first - 1] * 1e-8) > 5000.0 ? 1.0 : 0.0;
  v2d carryIn = Splat(before);  // lane 1: the balancing bit of the limb before the pair
  int32_t k = first;
  for (; k + 2 <= last; k += 2) {
    v2d limb = LdU(d + k);
    v2d hi = (limb * Splat(1e-8) + shift) - shift;
    v2d rest = limb - hi * Splat(1e8);
    v2d mid = (rest * Splat(1e-4) + shift) - shift;
    v2d next = reinterpret_cast<v2d>(reinterpret_cast<v2i>(one) & reinterpret_cast<v2i>(hi > half));
    v2d carry = __builtin_shuffle(carryIn, next, v2i{1, 2});
    v2d lo = rest - mid * Splat(1e4) + carry;
    hi = hi - Splat(1e4) * next;
    double* o = out + 3 * int64_t(k);
    StU(o, Lo(lo, mid));
    StU(o + 2, __builtin_shuffle(hi, lo, v2i{0, 3}));
    StU(o + 4, Hi(mid, hi));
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
  // The zeros from 3n to L are implied rather than stored: the transform
  // does not read the rows past the pieces.
  ForwardFFTOfFirst(w, buffer, L, 3 * int64_t(n));
}

void InversePieces(FFTWorkspace& w, double* r, int32_t m, double* buffer, int32_t L) {
  ParallelBlocks(0, int64_t(m) + 1, kSplitBlock, [&](int64_t first, int64_t last) {
    std::memset(r + first, 0, sizeof(double) * size_t(last - first));
  });
  InverseFFT(w, buffer, L, r, PieceWindow{0, 3 * m - 1});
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
