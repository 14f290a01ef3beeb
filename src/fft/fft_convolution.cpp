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
#include "fft/fft_pieces.h"

namespace {
// Limbs per block of a parallel split (even, so that the pairs are those of
// a split in one piece).
constexpr int32_t kSplitBlock = 1 << 15;
}  // namespace

void SplitLimbs(const double* d, int32_t n, double* out) {
  ParallelBlocks(0, n, kSplitBlock, [&](int64_t first, int64_t last) {
    fftk::SplitLimbRange(d, int32_t(first), int32_t(last), out + 3 * first);
  });
  if (n > 0) fftk::KeepTopPiece(d, n, out + 3 * int64_t(n) - 3);
}

void ForwardPieces(FFTWorkspace& w, const double* d, int32_t n, double* buffer, int32_t L) {
  ForwardFFTOfLimbs(w, d, n, buffer, L);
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
  const PieceWindow window{0, 3 * m - 1};
  if (r < d + n && d < r + m + 1) {
    // The product replaces the factor: its pieces are taken before the
    // limbs are cleared.
    SplitLimbs(d, n, buffer);
    CountTraffic(w, 8 * int64_t(n), 24 * int64_t(n));
    ClearProduct(w, r, m);
    ProductFFT(w, a, buffer, L, 3 * int64_t(n), r, window);
  } else {
    ClearProduct(w, r, m);
    ProductFFTOfLimbs(w, a, d, n, buffer, L, r, window);
  }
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
