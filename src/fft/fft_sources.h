// The input rows of the forward column passes: what a kernel reads its
// values from. Width-free, shared by both widths of the kernels.
#pragma once
#include <cstdint>

#include "fft/fft_pieces.h"

namespace fftk {

// The most values of a row that a column walk reads at once (4 groups of 8).
constexpr int kMostRowValues = 32;
// The scratch a Row call may use: the pieces of the limbs that hold them.
constexpr int kRowScratch = 3 * (kMostRowValues / 3 + 2);

// The rows of a forward column pass's input, at most kMostRowValues values
// of a row at a time: the matrix being transformed (ArrayRows), or the limbs
// whose pieces it would hold (LimbRows), split as they are read, so that the
// pieces are never stored (SplitLimbs would store them, 3/4 of a sweep of
// the matrix, and the column pass read them back). Row(j, m0, count, scratch) gives the values of row j from
// column m0 on; Prefetch(j, m0, count) asks for them ahead.
struct ArrayRows {
  // The rows are those the pass writes: its walks must take their
  // sequences in turn.
  static constexpr bool kInPlace = true;
  const double* x;
  int32_t C;
  const double* Row(int32_t j, int32_t m0, int, double*) const { return x + int64_t(j) * C + m0; }
  void Prefetch(int32_t j, int32_t m0, int count) const {
    for (int k = 0; k < count; k += 8) __builtin_prefetch(x + int64_t(j) * C + m0 + k);
  }
};

struct LimbRows {
  static constexpr bool kInPlace = false;
  const double* d;
  int32_t n;
  int32_t C;
  // The limbs of a row's values are split into scratch (kRowScratch doubles),
  // whose first piece may precede the values by up to two.
  const double* Row(int32_t j, int32_t m0, int count, double* scratch) const {
    const int64_t t0 = int64_t(j) * C + m0;  // pieces t0 .. t0 + count - 1
    const int64_t k0 = t0 / 3, k1 = (t0 + count + 2) / 3 < n ? (t0 + count + 2) / 3 : n;
    if (k1 > k0) {
      SplitLimbRange(d, int32_t(k0), int32_t(k1), scratch);
      if (k1 == n) KeepTopPiece(d, n, scratch + 3 * (n - 1 - k0));
    }
    // Past the number's pieces the values are zeros.
    for (int64_t t = 3 * (k1 > k0 ? k1 : k0); t < t0 + count; t++) scratch[t - 3 * k0] = 0.0;
    return scratch + (t0 - 3 * k0);
  }
  void Prefetch(int32_t j, int32_t m0, int count) const {
    const double* first = d + (int64_t(j) * C + m0) / 3;
    for (int k = 0; k <= count / 3; k += 8) __builtin_prefetch(first + k);
    __builtin_prefetch(first + count / 3);
  }
};

}  // namespace fftk
