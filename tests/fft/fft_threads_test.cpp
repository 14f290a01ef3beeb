// Transforms and products give the same bits for every thread count: the
// spectra of ForwardPieces, the point-wise products, the deposited limbs of
// InversePieces (whole and through a window), the inverse's values and the
// product in one pass (which gives the limbs of the three steps), for
// unsplit and split column transforms, with the parallel passes and the
// split passes' stores past the caches reached at small lengths (those
// stores give the same bits as plain ones).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_convolution.h"
#include "runtime/threads.h"

namespace {

struct Outputs {
  std::vector<double> spectrumA, product, limbs, window, values;
  std::vector<double> fused, fusedWindow;  // through ProductPieces and ProductFFT
  bool operator==(const Outputs&) const = default;
};

// Limbs with long runs of 0 and of the largest limb among random ones.
std::vector<double> Operand(int32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  std::vector<double> d(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    const int32_t run = (i / 97) % 5;
    d[size_t(i)] = run == 1 ? 0.0 : run == 3 ? 999999999999.0 : double(limb(rng));
  }
  d.back() = 999999999999.0;
  return d;
}

Outputs Compute(int32_t threads, int32_t L, int32_t splitRows, int32_t streamLength) {
  SetThreadCount(threads);
  FFTState engine;
  InitFFT(engine, L % 3 == 0 ? L / 3 * 4 : L);  // tables of the power of two above a length 3 * 2^k
  engine.Tables.SplitRows = splitRows;
  engine.Tables.ParallelLength = 64;
  engine.Tables.StreamLength = streamLength;
  FFTWorkspace& w = engine.Work;
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t n = L / 6;  // two factors whose product fits L pieces
  const std::vector<double> a = Operand(n, 1), b = Operand(n, 2);
  Outputs out;
  std::vector<double> sa(2 * size_t(L) + C), sb(2 * size_t(L) + C);
  ForwardPieces(w, a.data(), n, sa.data(), L);
  ForwardPieces(w, b.data(), n, sb.data(), L);
  out.spectrumA = sa;
  SpectrumProduct(sa.data(), sb.data(), sb.data(), L);
  out.product = sb;
  std::vector<double> z = sb;
  out.limbs.assign(2 * size_t(n) + 1, 0.0);
  InversePieces(w, out.limbs.data(), 2 * n, z.data(), L);
  z = sb;
  out.window.assign(2 * size_t(n) + 2, 0.0);
  InverseFFT(w, z.data(), L, out.window.data(), PieceWindow{L / 5 + 1, L - L / 7});
  z = sb;
  out.values.assign(2 * size_t(L), 0.0);
  InverseFFTValues(w, z.data(), L, out.values.data());
  std::vector<double> x(2 * size_t(L) + C);
  out.fused.assign(2 * size_t(n) + 1, 0.0);
  ProductPieces(w, sa.data(), b.data(), n, x.data(), out.fused.data(), 2 * n, L);
  SplitLimbs(b.data(), n, x.data());
  out.fusedWindow.assign(2 * size_t(n) + 2, 0.0);
  ProductFFT(w, sa.data(), x.data(), L, 3 * int64_t(n), out.fusedWindow.data(), PieceWindow{L / 5 + 1, L - L / 7});
  FreeFFTWorkspace(engine.Work);
  return out;
}

}  // namespace

TEST(FFTThreads, SameBitsForEveryThreadCount) {
  const int32_t before = ThreadCount();
  constexpr int32_t kNever = 1 << 30;
  struct Case { int32_t L, splitRows, streamLength; };
  for (Case c : {Case{1 << 12, 1024, kNever}, Case{1 << 12, 16, kNever}, Case{1 << 12, 16, 64},
                 Case{1 << 16, 1024, kNever}, Case{1 << 16, 16, kNever}, Case{1 << 16, 16, 64},
                 Case{1 << 17, 16, 64}, Case{3 << 12, 1024, kNever}, Case{3 << 12, 16, 64}, Case{3 << 15, 16, 64}}) {
    const Outputs reference = Compute(1, c.L, c.splitRows, c.streamLength);
    EXPECT_EQ(reference.fused, reference.limbs) << "L " << c.L << " split from " << c.splitRows;
    EXPECT_EQ(reference.fusedWindow, reference.window) << "L " << c.L << " split from " << c.splitRows;
    if (c.streamLength != kNever) {
      EXPECT_TRUE(Compute(1, c.L, c.splitRows, kNever) == reference) << "L " << c.L << ": streamed stores";
    }
    for (int32_t threads : {2, 3, 8}) EXPECT_TRUE(Compute(threads, c.L, c.splitRows, c.streamLength) == reference)
        << "L " << c.L << " split from " << c.splitRows << " rows, " << threads << " threads";
  }
  SetThreadCount(before);
}
