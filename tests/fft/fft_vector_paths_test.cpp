// The transforms run with SSE2 vectors or, where the processor has it, with
// AVX2 vectors; both must give the same doubles bit for bit, so that a
// product does not depend on the machine. The lengths cover walks of one,
// two and four column groups, both parities of log2 L and, for deposits,
// windows whose ends fall inside a row of the inverse's output. The product
// in one pass (ProductFFT) gives the bits of the three steps on both paths,
// and so does the square of a spectrum inverted as it is squared
// (SquareInverseFFT).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/runtime.h"
#include "fft/fft.h"
#include "fft/fft_convolution.h"
#include "fft/fft_dispatch.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

struct Outputs {
  std::vector<double> spectrumA, spectrumB, product, values, limbs, windowed;
  // The same products through ProductPieces and ProductFFT.
  std::vector<double> fused, fusedWindowed;
  std::vector<double> storedPieces;  // spectrum B from SplitLimbs and ForwardFFTOfFirst
  // A's square in one pass and in two steps, and A after the one pass.
  std::vector<double> squared, squaredSteps, spectrumAAfter;
};

Outputs RunProduct(int32_t L, fftk::VectorPath path) {
  EXPECT_TRUE(fftk::SelectVectorPath(path));
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t n = L / 3, nb = std::max(1, n - 5);
  std::mt19937_64 rng(L);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  std::vector<double> a(n), b(nb);
  for (double& v : a) v = double(limb(rng));
  for (double& v : b) v = double(limb(rng));
  b.back() = 999999999999.0;  // a top piece above 5000, which stays unbalanced
  Outputs o;
  double* A = Engine.Work.BufferA;
  double* B = Engine.Work.BufferB;
  ForwardPieces(Engine.Work, a.data(), n, A, L);
  ForwardPieces(Engine.Work, b.data(), nb, B, L);
  o.spectrumA.assign(A, A + 2 * int64_t(L) + C);
  o.spectrumB.assign(B, B + 2 * int64_t(L) + C);
  // ForwardPieces splits the limbs as it reads them: the spectrum of the
  // stored pieces is the same.
  std::vector<double> pieces(2 * size_t(L) + C);
  SplitLimbs(b.data(), nb, pieces.data());
  ForwardFFTOfFirst(Engine.Work, pieces.data(), L, 3 * int64_t(nb));
  o.storedPieces.assign(pieces.begin(), pieces.end());
  SpectrumProduct(A, B, B, L);
  o.product.assign(B, B + 2 * int64_t(L));
  std::vector<double> spectrum(B, B + 2 * int64_t(L) + C);
  o.values.resize(2 * size_t(L));
  InverseFFTValues(Engine.Work, B, L, o.values.data());
  std::memcpy(B, spectrum.data(), spectrum.size() * sizeof(double));
  o.limbs.assign(n + nb + 1, 0.0);
  InversePieces(Engine.Work, o.limbs.data(), n + nb, B, L);
  // A window with ends in the middle of output rows: lower past the first
  // row, upper before the last.
  std::memcpy(B, spectrum.data(), spectrum.size() * sizeof(double));
  o.windowed.assign(2 * size_t(L) / 3 + 4, 0.0);
  InverseFFT(Engine.Work, B, L, o.windowed.data(), PieceWindow{C + 5, 2 * L - C - 7});
  o.fused.assign(n + nb + 1, 0.0);
  ProductPieces(Engine.Work, A, b.data(), nb, B, o.fused.data(), n + nb, L);
  o.fusedWindowed.assign(o.windowed.size(), 0.0);
  SplitLimbs(b.data(), nb, B);
  ProductFFT(Engine.Work, A, B, L, 3 * int64_t(nb), o.fusedWindowed.data(), PieceWindow{C + 5, 2 * L - C - 7});
  o.squared.assign(o.windowed.size(), 0.0);
  SquareInverseFFT(Engine.Work, A, B, L, o.squared.data(), PieceWindow{C + 5, 2 * L - C - 7});
  o.spectrumAAfter.assign(A, A + 2 * int64_t(L) + C);
  o.squaredSteps.assign(o.windowed.size(), 0.0);
  SpectrumProduct(A, A, B, L);
  InverseFFT(Engine.Work, B, L, o.squaredSteps.data(), PieceWindow{C + 5, 2 * L - C - 7});
  return o;
}

bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(VectorPaths, SSE2AndAVX2AgreeBitForBit) {
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  if (!fftk::SelectVectorPath(fftk::VectorPath::AVX2)) GTEST_SKIP() << "the processor has no AVX2";
  InitFFT(Engine, 1 << 16);
  const int32_t splitDefault = Engine.Tables.SplitRows;
  // Plain column transforms, and (from 16 rows on) split ones.
  for (int32_t split : {splitDefault, 16})
  for (int32_t L : {256, 512, 1024, 3072, 4096, 3 << 12, 1 << 13, 1 << 14, 3 << 14, 1 << 15, 1 << 16}) {
    Engine.Tables.SplitRows = split;
    Outputs narrow = RunProduct(L, fftk::VectorPath::SSE2);
    Outputs wide = RunProduct(L, fftk::VectorPath::AVX2);
    EXPECT_TRUE(SameBits(narrow.spectrumA, wide.spectrumA)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.spectrumB, wide.spectrumB)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.product, wide.product)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.values, wide.values)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.limbs, wide.limbs)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.windowed, wide.windowed)) << "L=" << L << " split from " << split;
    EXPECT_TRUE(SameBits(narrow.squared, wide.squared)) << "L=" << L << " split from " << split;
    for (const Outputs* o : {&narrow, &wide}) {
      EXPECT_TRUE(SameBits(o->storedPieces, o->spectrumB)) << "L=" << L << " split from " << split;
      EXPECT_TRUE(SameBits(o->fused, o->limbs)) << "L=" << L << " split from " << split;
      EXPECT_TRUE(SameBits(o->fusedWindowed, o->windowed)) << "L=" << L << " split from " << split;
      EXPECT_TRUE(SameBits(o->squared, o->squaredSteps)) << "L=" << L << " split from " << split;
      EXPECT_TRUE(SameBits(o->spectrumAAfter, o->spectrumA)) << "L=" << L << " split from " << split;
    }
  }
  Engine.Tables.SplitRows = splitDefault;
  fftk::SelectVectorPath(initial);
}

TEST(VectorPaths, SSE2IsAlwaysAvailable) {
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  EXPECT_TRUE(fftk::SelectVectorPath(fftk::VectorPath::SSE2));
  EXPECT_EQ(fftk::ActiveVectorPath(), fftk::VectorPath::SSE2);
  fftk::SelectVectorPath(initial);
}

}  // namespace
